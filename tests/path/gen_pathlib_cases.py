#!/usr/bin/env python3
"""Writes path cases with the answers of Python's pathlib.PurePosixPath.

Usage: gen_pathlib_cases.py OUTPUT

Only paths where pathlib's model is this one's: not empty, not starting with
a "." part (pathlib drops it) or with exactly "//" (pathlib keeps it as the
root). The name, stem and suffix are compared only when the last part is a
name that does not end in "." (pathlib calls ".." a name and has no empty
suffix). One case a line, fields separated by spaces, hex bytes; a list of
parts is the parts' hex joined by ",", "_" when empty:

  p PATH PARTS PARENT NAME STEM SUFFIX
    PARENT "-" when the path is its own parent (the root); NAME, STEM and
    SUFFIX "-" when not compared, SUFFIX "_" when there is none
  r PATH BASE REL
    REL "-" when PATH is not relative to BASE, else the parts of the rest

The random part uses a fixed seed, so the file is the same on every build.
"""
import os
import random
import sys
from pathlib import PurePosixPath as P

PIECES = [b"a", b"b", b"c.d", b".e", b"f.", b"..", b".", b"", b"\xff", b"\xc3\xa9.x", b"g.h.i", b"...", b"a.b"]


def hx(b):
    return b.hex() if b else "_"


def parts_of(q):
    ps = [os.fsencode(x) for x in q.parts]
    return ",".join(hx(x) for x in ps) if ps else "_"


def usable(b):
    if not b or b.startswith(b"//") and not b.startswith(b"///"):
        return False
    return not (b == b"." or b.startswith(b"./"))


def gen_path(rng):
    n = rng.randrange(1, 6)
    b = b"/".join(rng.choice(PIECES) for _ in range(n))
    if rng.random() < 0.4:
        b = b"/" * rng.choice([1, 1, 1, 3]) + b
    if rng.random() < 0.2:
        b += b"/"
    return b


def main():
    rng = random.Random(112)
    paths = []
    fixed = [b"/", b"/a", b"a/b", b"a/b/", b"/a/bc", b"/a/b", b"a/..", b"a/b/..", b"foo.tar.gz", b".bashrc",
             b"/x/.bashrc.old", b"a.b.c", b"///x", b"a//b/./c/", b"..", b"../a"]
    paths += fixed
    while len(paths) < 400:
        b = gen_path(rng)
        if usable(b) and b not in paths:
            paths.append(b)
    lines = []
    for b in paths:
        q = P(os.fsdecode(b))
        par = "-" if q.parent == q else parts_of(q.parent)
        name = stem = suffix = "-"
        # The last part as this library sees it: "." parts are skipped.
        real = [x for x in b.split(b"/") if x not in (b"", b".")]
        if real and real[-1] != b".." and not real[-1].endswith(b"."):
            name = hx(os.fsencode(q.name))
            stem = hx(os.fsencode(q.stem))
            suffix = hx(os.fsencode(q.suffix)[1:]) if q.suffix else "_"
        lines.append("p %s %s %s %s %s %s" % (hx(b), parts_of(q), par, name, stem, suffix))
    bases = paths[:60]
    for b in paths[:120]:
        for base in bases:
            q, r = P(os.fsdecode(b)), P(os.fsdecode(base))
            rel = parts_of(q.relative_to(r)) if q.is_relative_to(r) else "-"
            lines.append("r %s %s %s" % (hx(b), hx(base), rel))
    with open(sys.argv[1], "w") as f:
        f.write("\n".join(lines) + "\n")


main()
