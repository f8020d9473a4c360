#!/usr/bin/env python3
"""Writes the lossy-display cases of OS strings with Python's own results.

Usage: gen_os_str_cases.py OUTPUT

One case a line, fields separated by spaces; an empty hex field is "_":

  INPUT FILL ALIGN WIDTH PRECISION EXPECTED
    INPUT      the bytes, hex
    FILL       the fill character's code point, hex
    ALIGN      "<", ">", "^" or "-" (none given: text goes left)
    WIDTH      decimal, or "-" for none
    PRECISION  decimal, or "-" for none
    EXPECTED   format(bytes.decode('utf-8', 'replace'), SPEC) as UTF-8, hex

Python's string formatting counts code points for width and precision and
centres with the smaller half first, which is the rule for text. The random
part uses a fixed seed, so the file is the same on every build.
"""
import random
import sys

PIECES = [b"a", b"Z", b" ", b"\xc3\xa9", b"\xe2\x82\xac", b"\xf0\x9f\x98\x80", b"\xff", b"\x80", b"\xc3",
          b"\xe2\x82", b"\xf0\x9f\x98", b"\xed\xa0\x80", b"\xf4\x90\x80\x80", b"\xc0\xaf", b"\n", b"\x00"]


def hx(b):
    return b.hex() if b else "_"


def case(b, fill, align, width, prec):
    spec = ""
    if align != "-":
        spec += chr(fill) + align
    if width is not None:
        spec += str(width)
    if prec is not None:
        spec += "." + str(prec)
    out = format(b.decode("utf-8", "replace"), spec)
    return "%s %x %s %s %s %s" % (hx(b), fill, align, "-" if width is None else width,
                                  "-" if prec is None else prec, hx(out.encode("utf-8")))


def main():
    rng = random.Random(13)
    lines = []
    fixed = [b"", b"f\xffo", b"abc", b"\xff\xfe\xfd", b"\xe2\x82", b"caf\xc3\xa9\xff"]
    for b in fixed:
        for align in "-<>^":
            for width in (None, 0, 2, 5, 9):
                for prec in (None, 0, 1, 2, 4):
                    lines.append(case(b, 0x2a if align != "-" else 0x20, align, width, prec))
    for _ in range(600):
        b = b"".join(rng.choice(PIECES) for _ in range(rng.randrange(0, 9)))
        align = rng.choice("-<>^")
        fill = rng.choice([0x20, 0x2d, 0xe9, 0x1f600]) if align != "-" else 0x20
        width = rng.choice([None, rng.randrange(0, 14)])
        prec = rng.choice([None, rng.randrange(0, 10)])
        lines.append(case(b, fill, align, width, prec))
    with open(sys.argv[1], "w") as f:
        f.write("\n".join(lines) + "\n")


main()
