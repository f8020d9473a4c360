#!/usr/bin/env python3
"""Copies compiler-made assembly, replacing the C++ personality routine by
the library's everywhere except in string data."""
import re
import sys

STRING_DATA = re.compile(r"^\s*\.(string|ascii|asciz)\b")

src, dst = sys.argv[1], sys.argv[2]
renamed = 0
with open(src) as f, open(dst + ".tmp", "w") as out:
    for line in f:
        if not STRING_DATA.match(line) and "__gxx_personality_v0" in line:
            line = line.replace("__gxx_personality_v0", "ovel_eh_personality")
            renamed += 1
        out.write(line)
if renamed == 0:
    sys.exit(f"{src}: no reference to the C++ personality routine")
import os  # noqa: E402
os.replace(dst + ".tmp", dst)
