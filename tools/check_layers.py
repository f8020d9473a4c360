#!/usr/bin/env python3
"""The layers call only downwards, and nothing needs the C++ runtime.

- base/ includes only base/ and freestanding, header-only C++ headers;
- alloc_layer/ includes only base/ and alloc_layer/ (and those headers);
- system/ and unwind/ may include the C library's headers as well;
- no file includes a C++ standard header that needs the C++ runtime;
- no file throws or catches C++ exceptions;
- only the catch-site helper calls the catch primitive.
"""
import os
import re
import sys

HEADER_ONLY = {"cstdint", "cstddef", "type_traits", "utility", "atomic", "bit", "limits",
               "concepts", "new", "initializer_list", "compare", "source_location", "climits",
               "cfloat", "cstdarg", "version", "array"}
# C library headers may only be used where the OS may be called.
OS_LAYERS = ("system", "unwind")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
# The library throws nothing and catches through its own primitive only.
EXCEPTIONS = re.compile(r'\b(try\s*\{|catch\s*\(|throw\b)')
# Every catch site goes through catch_unwind::catch_panic, which frees the
# exception first and so lets a forced unwind go on.
TRY_RAW_CALL = re.compile(r'\btry_raw\s*\((?!\s*void\b)')
TRY_RAW_CALLER = "system/panicking/panicking.hpp"


def layer_of(rel):
    return rel.split("/", 1)[0]


def check(root):
    errors = []
    for dirpath, _, files in os.walk(root):
        for fn in files:
            if not fn.endswith((".hpp", ".cpp", ".h", ".S")):
                continue
            path = os.path.join(dirpath, fn)
            rel = os.path.relpath(path, root)
            layer = layer_of(rel)
            with open(path, encoding="utf-8") as f:
                for n, line in enumerate(f, 1):
                    code = line.split("//", 1)[0]
                    if fn.endswith((".hpp", ".cpp")) and EXCEPTIONS.search(code):
                        errors.append(f"zel/{rel}:{n}: C++ exceptions are not used in the library")
                    if TRY_RAW_CALL.search(code) and rel != TRY_RAW_CALLER:
                        errors.append(f"zel/{rel}:{n}: catch sites use catch_unwind::catch_panic, not try_raw")
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    kind, inc = m.groups()
                    where = f"zel/{rel}:{n}: #include {kind}{inc}"
                    if kind == '"':
                        if not inc.startswith("zel/"):
                            errors.append(f"{where}: library includes are spelled zel/<layer>/...")
                            continue
                        target = layer_of(inc[4:])
                        allowed = {"base": {"base"}, "alloc_layer": {"base", "alloc_layer"},
                                   "system": {"base", "alloc_layer", "system"},
                                   "unwind": {"base", "alloc_layer", "system", "unwind"}}[layer]
                        if target not in allowed:
                            errors.append(f"{where}: {layer}/ may not include {target}/")
                    else:
                        if inc in HEADER_ONLY:
                            continue
                        is_cxx_std = "." not in inc and "/" not in inc
                        if is_cxx_std:
                            if inc.startswith("c") and layer in OS_LAYERS:
                                continue  # <cerrno>, <cstdlib>: the C library's headers
                            errors.append(f"{where}: C++ header that is not header-only")
                        elif layer not in OS_LAYERS:
                            errors.append(f"{where}: {layer}/ may not use the C library or the OS")
    return errors


if __name__ == "__main__":
    errs = check(sys.argv[1])
    for e in errs:
        print(e)
    print(f"{len(errs)} layering problems")
    sys.exit(1 if errs else 0)
