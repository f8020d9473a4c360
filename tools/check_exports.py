#!/usr/bin/env python3
"""Fails when libzel.so exports a symbol not in abi/exports.txt, lacks one
that is listed, or when a listed link name does not decode to its module
path in the legacy "_ZN" scheme, or when a C++ runtime or support name is
listed (those stay private; tools/cxx_support.py)."""
import argparse
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cxx_support import support_family  # noqa: E402
from legacy_names import demangle, mangle  # noqa: E402


def exported(readelf, lib):
    out = subprocess.run([readelf, "--dyn-syms", "-W", lib], check=True,
                         capture_output=True, text=True).stdout
    syms = set()
    for line in out.splitlines():
        f = line.split()
        # Num: Value Size Type Bind Vis Ndx Name
        if len(f) < 8 or not f[0].endswith(":"):
            continue
        bind, vis, ndx, name = f[4], f[5], f[6], f[7]
        if ndx == "UND" or bind not in ("GLOBAL", "WEAK") or vis != "DEFAULT":
            continue
        syms.add(name.split("@")[0])
    return syms


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--readelf", default="readelf")
    ap.add_argument("--exports", required=True)
    ap.add_argument("--lib", required=True)
    a = ap.parse_args()
    listed, errors = {}, []
    with open(a.exports) as f:
        for n, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            parts = line.split(None, 1)
            if len(parts) != 2:
                errors.append(f"exports.txt:{n}: want 'link-name module::path'")
                continue
            name, path = parts
            if name in listed:
                errors.append(f"exports.txt:{n}: {name} listed twice")
            listed[name] = path
            if support_family(name):
                errors.append(f"exports.txt:{n}: {name} ({support_family(name)}) "
                              "stays private to the library")
            if demangle(name) != path:
                errors.append(f"exports.txt:{n}: {name} decodes to {demangle(name)!r}, "
                              f"not {path!r} (expected {mangle(path)})")
    have = exported(a.readelf, a.lib)
    for s in sorted(have - set(listed)):
        errors.append(f"exported but not listed: {s}")
    for s in sorted(set(listed) - have):
        errors.append(f"listed but not exported: {s} ({listed[s]})")
    for e in errors:
        print(e)
    print(f"{len(listed)} listed, {len(have)} exported, {len(errors)} problems")
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
