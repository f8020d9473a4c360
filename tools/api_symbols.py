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
from cxx_support import support_family  # noqa: E402
from legacy_names import demangle  # noqa: E402

ap = argparse.ArgumentParser()
ap.add_argument("objdirs", nargs="+", help="the library's object directories, e.g. build/x86_64/CMakeFiles/zel_objects.dir"
                " and zel_runtime_objects.dir (not the whole CMakeFiles: the demo's main is there too)")
ap.add_argument("--readelf", default="readelf")
ap.add_argument("--missing", metavar="EXPORTS")
a = ap.parse_args()
listed = set()
if a.missing:
    with open(a.missing) as f:
        listed = {l.split()[0] for l in f if l.strip() and not l.startswith("#")}
seen = set()
objs = sorted({o for d in a.objdirs for o in glob.glob(os.path.join(d, "**", "*.o"), recursive=True)})
for obj in objs:
    out = subprocess.run([a.readelf, "-sW", obj], capture_output=True, text=True, check=True).stdout
    for line in out.splitlines():
        f = line.split()
        if len(f) >= 8 and f[4] in ("GLOBAL", "WEAK") and f[5] == "DEFAULT" and f[6] != "UND":
            name = f[7]
            if name in seen or name in listed:
                continue
            seen.add(name)
            path = demangle(name)
            if path is None or support_family(name):
                continue  # C++ support symbols (operator new, ...): private by design
            print(f"{name} {path}")
