#!/usr/bin/env python3
"""Lists the symbols that the library's object files define with default
visibility (declared ZEL_API), as 'link-name module::path' lines, and with
--missing only those not yet in abi/exports.txt: the lines to add when a
change exports something new."""
import argparse
import glob
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from legacy_names import demangle  # noqa: E402

ap = argparse.ArgumentParser()
ap.add_argument("objdir", help="the library's object directory, e.g. build/x86_64/CMakeFiles/zel.dir")
ap.add_argument("--readelf", default="readelf")
ap.add_argument("--missing", metavar="EXPORTS")
a = ap.parse_args()
listed = set()
if a.missing:
    with open(a.missing) as f:
        listed = {l.split()[0] for l in f if l.strip() and not l.startswith("#")}
seen = set()
for obj in sorted(glob.glob(os.path.join(a.objdir, "**", "*.o"), recursive=True)):
    out = subprocess.run([a.readelf, "-sW", obj], capture_output=True, text=True, check=True).stdout
    for line in out.splitlines():
        f = line.split()
        if len(f) >= 8 and f[4] in ("GLOBAL", "WEAK") and f[5] == "DEFAULT" and f[6] != "UND":
            name = f[7]
            if name in seen or name in listed:
                continue
            seen.add(name)
            path = demangle(name)
            if path is None:
                continue  # C++ support symbols (operator new, ...): private by design
            print(f"{name} {path}")
