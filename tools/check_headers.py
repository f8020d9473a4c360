#!/usr/bin/env python3
"""Compiles every public header under zel/ on its own (a one-line
translation unit that includes it) and the demo, syntax only, with one
compiler and one or more language dialects. A header that needs another to
be included first, or that a compiler or a GNU dialect rejects, fails here
before a program meets it. Warnings are errors: programs include these.

With --together, all headers go into one translation unit instead: each
header's text is still read, under the dialect, but whether it stands alone
is not checked (a run without --together does that), in a fraction of the
time.

  check_headers.py --root SRC --cxx 'clang++-16 --target=aarch64-linux-gnu' \\
      --arch aarch64 --std c++20 --std gnu++20 --extra examples/demo.cpp
"""
import argparse
import concurrent.futures
import os
import shlex
import subprocess
import sys

ARCHES = ("x86_64", "aarch64")
FLAGS = ["-fsyntax-only", "-Wall", "-Wextra", "-Werror"]


def headers(root, arch):
    """The headers under zel/, without those in the other architecture's
    folders (the build drops their sources the same way)."""
    found = []
    for dirpath, dirnames, files in os.walk(os.path.join(root, "zel")):
        dirnames[:] = sorted(d for d in dirnames if d == arch or d not in ARCHES)
        found += [os.path.relpath(os.path.join(dirpath, f), root) for f in sorted(files) if f.endswith(".hpp")]
    return found


def compile_one(cxx, root, std, what):
    """Compiles one header (by include), a list of headers (all included
    by one translation unit) or one source file; returns the diagnostics of
    a failure, or None."""
    cmd = cxx + [f"-std={std}"] + FLAGS + ["-I", root]
    if isinstance(what, tuple):
        cmd += ["-x", "c++", "-"]
        text = "".join(f'#include "{h}"\n' for h in what)
    elif what.endswith(".hpp"):
        cmd += ["-x", "c++", "-"]
        text = f'#include "{what}"\n'
    else:
        cmd += [os.path.join(root, what)]
        text = None
    p = subprocess.run(cmd, input=text, capture_output=True, text=True, cwd=root)
    return None if p.returncode == 0 else (p.stdout + p.stderr)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True, help="the source root")
    ap.add_argument("--cxx", required=True, help="compiler command, with target flags")
    ap.add_argument("--arch", required=True, choices=ARCHES)
    ap.add_argument("--std", action="append", required=True)
    ap.add_argument("--extra", action="append", default=[], help="a source file to check too")
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--together", action="store_true", help="all headers in one translation unit")
    a = ap.parse_args()
    cxx = shlex.split(a.cxx)
    try:
        subprocess.run(cxx + ["--version"], capture_output=True, check=True)
    except (OSError, subprocess.CalledProcessError):
        print(f"compiler not usable: {a.cxx} (tools/deps.sh test installs the compilers)")
        return 1
    items = headers(a.root, a.arch)
    if not items:
        print(f"no headers under {a.root}/zel")
        return 1
    if a.together:
        items = [tuple(items)]
    items += a.extra
    jobs = [(std, what) for std in a.std for what in items]
    failures = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=a.jobs) as pool:
        results = pool.map(lambda j: (j, compile_one(cxx, a.root, *j)), jobs)
        for (std, what), diag in results:
            if diag is None:
                continue
            failures += 1
            lines = diag.splitlines()
            name = f"all {len(what)} headers together" if isinstance(what, tuple) else what
            print(f"FAIL {a.cxx} -std={std}: {name}")
            print("\n".join("    " + l for l in lines[:20]))
            if len(lines) > 20:
                print(f"    ... {len(lines) - 20} more lines")
    files = sum(len(w) if isinstance(w, tuple) else 1 for w in items)
    how = " (headers together)" if a.together else ""
    print(f"{a.cxx}: {files} files x {len(a.std)} dialects{how}, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
