#!/usr/bin/env python3
"""The name check reports exactly the fixture's functions marked "wrong".

  fixture_test.py CHECK_NAMES FIXTURE_SOURCE OBJECT [check_names options...]
"""
import os
import re
import subprocess
import sys

check, source, obj, *opts = sys.argv[1:]
sys.path.insert(0, os.path.dirname(os.path.abspath(check)))
from legacy_names import demangle  # noqa: E402

with open(source, encoding="utf-8") as f:
    text = f.read()
wrong = set()
for m in re.finditer(r"// wrong\b", text):
    label = re.search(r'ZEL_LINK\(\s*"([^"]+)"', text[m.end():])
    wrong.add(demangle(label.group(1)))

run = subprocess.run([sys.executable, check, *opts, obj], capture_output=True, text=True)
print(run.stdout, end="")
reported = {line.split(": C++ name is ")[0] for line in run.stdout.splitlines() if ": C++ name is " in line}
ok = True
if run.returncode != 1:
    print(f"the check exited {run.returncode}, not 1")
    ok = False
for p in sorted(wrong - reported):
    print(f"not reported: {p}")
    ok = False
for p in sorted(reported - wrong):
    print(f"reported but agrees: {p}")
    ok = False
sys.exit(0 if ok else 1)
