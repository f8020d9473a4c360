#!/usr/bin/env python3
"""Writes a header with the symbol-table values of the named symbols of a
shared object, as `constexpr unsigned long SYM_<name> = 0x...;`."""
import argparse
import subprocess
import sys

ap = argparse.ArgumentParser()
ap.add_argument("--readelf", default="readelf")
ap.add_argument("--lib", required=True)
ap.add_argument("--out", required=True)
ap.add_argument("symbols", nargs="+")
a = ap.parse_args()
out = subprocess.run([a.readelf, "-sW", a.lib], check=True, capture_output=True, text=True).stdout
values = {}
for line in out.splitlines():
    f = line.split()
    if len(f) >= 8 and f[0].endswith(":") and f[7] in a.symbols and f[6] != "UND":
        values[f[7]] = int(f[1], 16)
missing = [s for s in a.symbols if s not in values]
if missing:
    sys.exit(f"{a.lib}: no symbol {', '.join(missing)}")
with open(a.out, "w") as h:
    h.write("// Generated from the symbol table of libzel.so.\n#pragma once\n")
    for s in a.symbols:
        h.write(f"constexpr unsigned long SYM_{s} = {values[s]:#x};\n")
