#!/usr/bin/env python3
"""The layers call only downwards, and nothing needs the C++ runtime.

- base/ includes only base/ and freestanding, header-only C++ headers;
- alloc_layer/ includes only base/ and alloc_layer/ (and those headers);
- system/ and unwind/ include any library header (unwind/ sits on top);
- C-library and kernel headers (<unistd.h>, <sys/...>, <linux/...>,
  <pthread.h>, <errno.h>, <stdlib.h>, <string.h>, <cerrno>, <ctime>, ...,
  everything that is neither a freestanding C++ header nor the C++ runtime)
  only under system/sys/, plus the files named in OS_HEADER_EXCEPTIONS;
- system/sys/ includes from the portable half only the upward hook headers
  (system/hooks/), besides base/, alloc_layer/ and system/sys/ itself;
- a hook header includes only base/, alloc_layer/ and other hook headers,
  so that the operating-system half pulls in nothing above it through one;
- no file includes a C++ standard header that needs the C++ runtime;
- no file throws or catches C++ exceptions;
- only the catch-site helper calls the catch primitive.

With --self-test, runs the check on small fixture trees and fails unless
every rule reports its violation.
"""
import os
import re
import sys
import tempfile

HEADER_ONLY = {"cstdint", "cstddef", "type_traits", "utility", "atomic", "bit", "limits",
               "concepts", "new", "initializer_list", "compare", "source_location", "climits",
               "cfloat", "cstdarg", "version", "array"}
# The C library's headers in their C++ spelling (<cerrno>, <cstdlib>, ...).
C_LIBRARY_CXX = re.compile(r"^c[a-z]+$")
# Where the operating system is called.
OS_HALF = "system/sys/"
# Files outside system/sys/ that use a C-library or unwinder header, and
# which ones: the allocator is the C library's malloc family; the unwinder's
# own files speak libgcc's unwinder interface.
OS_HEADER_EXCEPTIONS = {
    "system/alloc.cpp": {"cstdlib", "cstring"},
    "unwind/exception.hpp": {"unwind.h"},
    "unwind/gcc.hpp": {"unwind.h"},
    "unwind/panic.cpp": {"unwind.h"},
    "unwind/personality.cpp": {"unwind.h"},
    "unwind/try.hpp": {"unwind.h"},
}
# The upward hooks: declarations of the portable half that the
# operating-system half calls (listed in docs/architecture.md).
HOOKS = "system/hooks/"
LAYER_INCLUDES = {"base": ("base/",),
                  "alloc_layer": ("base/", "alloc_layer/"),
                  "system": ("base/", "alloc_layer/", "system/"),
                  "unwind": ("base/", "alloc_layer/", "system/", "unwind/")}
SYS_INCLUDES = ("base/", "alloc_layer/", OS_HALF, HOOKS)
HOOK_INCLUDES = ("base/", "alloc_layer/", HOOKS)
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
# The library throws nothing and catches through its own primitive only.
EXCEPTIONS = re.compile(r'\b(try\s*\{|catch\s*\(|throw\b)')
# Every catch site goes through catch_unwind::catch_panic, which frees the
# exception first and so lets a forced unwind go on.
TRY_RAW_CALL = re.compile(r'\btry_raw\s*\((?!\s*void\b)')
TRY_RAW_CALLER = "system/hooks/catch.hpp"


def layer_of(rel):
    return rel.split("/", 1)[0]


def check_include(rel, kind, inc):
    """The problem with one include line of zel/<rel>, or None."""
    layer = layer_of(rel)
    if kind == '"':
        if not inc.startswith("zel/"):
            return "library includes are spelled zel/<layer>/..."
        target = inc[4:]
        if rel.startswith(OS_HALF):
            if not target.startswith(SYS_INCLUDES):
                return "system/sys/ includes from the portable half only the hook headers (zel/system/hooks/)"
        elif rel.startswith(HOOKS):
            if not target.startswith(HOOK_INCLUDES):
                return "a hook header includes only base/, alloc_layer/ and hook headers"
        elif not target.startswith(LAYER_INCLUDES[layer]):
            return f"{layer}/ may not include {layer_of(target)}/"
        return None
    if inc in HEADER_ONLY:
        return None
    if "." not in inc and "/" not in inc and not C_LIBRARY_CXX.match(inc):
        return "C++ header that is not header-only"
    if rel.startswith(OS_HALF) or inc in OS_HEADER_EXCEPTIONS.get(rel, ()):
        return None
    return "C-library and kernel headers are used only under zel/system/sys/"


def check(root):
    errors = []
    for dirpath, _, files in os.walk(root):
        for fn in sorted(files):
            if not fn.endswith((".hpp", ".cpp", ".h", ".S")):
                continue
            path = os.path.join(dirpath, fn)
            rel = os.path.relpath(path, root).replace(os.sep, "/")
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
                    problem = check_include(rel, kind, inc)
                    if problem is not None:
                        close = ">" if kind == "<" else '"'
                        errors.append(f"zel/{rel}:{n}: #include {kind}{inc}{close}: {problem}")
    return errors


# (file, include line, the part of the message it must produce; None: clean)
SELF_TEST_CASES = [
    ("base/a.hpp", '#include <unistd.h>', "only under zel/system/sys/"),
    ("base/a.hpp", '#include "zel/alloc_layer/x.hpp"', "base/ may not include alloc_layer/"),
    ("alloc_layer/a.cpp", '#include <cstring>', "only under zel/system/sys/"),
    ("system/io/a.cpp", '#include <fcntl.h>', "only under zel/system/sys/"),
    ("system/thread/a.cpp", '#include <sys/syscall.h>', "only under zel/system/sys/"),
    ("system/thread/a.hpp", '#include <pthread.h>', "only under zel/system/sys/"),
    ("system/a.cpp", '#include <cerrno>', "only under zel/system/sys/"),
    ("system/a.cpp", '#include <linux/futex.h>', "only under zel/system/sys/"),
    ("system/alloc.cpp", '#include <unistd.h>', "only under zel/system/sys/"),
    ("unwind/panic.cpp", '#include <stdlib.h>', "only under zel/system/sys/"),
    ("unwind/new_file.cpp", '#include <unwind.h>', "only under zel/system/sys/"),
    ("system/sys/a.cpp", '#include "zel/system/rt.hpp"', "only the hook headers"),
    ("system/sys/fd/a.hpp", '#include "zel/system/thread/thread.hpp"', "only the hook headers"),
    ("system/sys/a.cpp", '#include "zel/unwind/try.hpp"', "only the hook headers"),
    ("system/hooks/a.hpp", '#include "zel/system/sys/fd/unix.hpp"', "a hook header includes only"),
    ("system/hooks/a.hpp", '#include <pthread.h>', "only under zel/system/sys/"),
    ("system/a.cpp", '#include <string>', "not header-only"),
    ("system/sys/a.cpp", '#include <vector>', "not header-only"),
    ("system/a.cpp", '#include "other/x.hpp"', "spelled zel/<layer>/"),
    ("system/a.cpp", 'void f() { throw 1; }', "C++ exceptions"),
    ("system/rt.cpp", 'int r = try_raw(&f, &d, &g);', "not try_raw"),
    ("system/hooks/catch.hpp", 'return try_raw(&Calls::run, &site, &Calls::caught) != 0;', None),
    ("system/sys/a.cpp", '#include <unistd.h>', None),
    ("system/sys/a.cpp", '#include <cerrno>', None),
    ("system/sys/a.cpp", '#include "zel/system/hooks/rtabort.hpp"', None),
    ("system/sys/a.cpp", '#include "zel/alloc_layer/raw_vec.hpp"', None),
    ("system/hooks/a.hpp", '#include "zel/base/core/types.hpp"', None),
    ("system/alloc.cpp", '#include <cstdlib>', None),
    ("unwind/panic.cpp", '#include <unwind.h>', None),
    ("system/io/a.cpp", '#include "zel/system/sys/fd/unix.hpp"', None),
    ("base/a.hpp", '#include <atomic>', None),
]


def self_test():
    failures = []
    for rel, line, want in SELF_TEST_CASES:
        with tempfile.TemporaryDirectory() as root:
            path = os.path.join(root, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(line + "\n")
            errs = check(root)
        if want is None and errs:
            failures.append(f"{rel}: {line}: expected no problem, got {errs}")
        elif want is not None and not any(want in e for e in errs):
            failures.append(f"{rel}: {line}: expected a problem with {want!r}, got {errs}")
    for f in failures:
        print(f)
    print(f"{len(SELF_TEST_CASES) - len(failures)} of {len(SELF_TEST_CASES)} fixture cases behave")
    return 1 if failures else 0


if __name__ == "__main__":
    if sys.argv[1] == "--self-test":
        sys.exit(self_test())
    errs = check(sys.argv[1])
    for e in errs:
        print(e)
    print(f"{len(errs)} layering problems")
    sys.exit(1 if errs else 0)
