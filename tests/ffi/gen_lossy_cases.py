#!/usr/bin/env python3
"""Writes lossy-display cases with Python's own results.

Usage: gen_lossy_cases.py bytes|os_str OUTPUT

Both kinds take the bytes through bytes.decode('utf-8', 'replace') and
format() the text: Python's replacement is one U+FFFD per maximal invalid
subsequence, its width and precision count code points (a replacement
counting as one), and it centres with the smaller half first. The random
parts use fixed seeds, so the files are the same on every build. Hex
fields are "_" when empty.

bytes (byte strings, also C strings): one case a line, FORMAT INPUT EXPECTED
  FORMAT    a format string of the test's fixed set, e.g. "{:>7}"
  INPUT     the bytes, hex; never a 0 byte, so that every input is also the
            content of a C string
  EXPECTED  format(text, FORMAT's options) as UTF-8, hex

os_str (OS strings): INPUT FILL ALIGN WIDTH PRECISION EXPECTED
  INPUT      the bytes, hex
  FILL       the fill character's code point, hex
  ALIGN      "<", ">", "^" or "-" (none given: text goes left)
  WIDTH      decimal, or "-" for none
  PRECISION  decimal, or "-" for none
  EXPECTED   format(text, the options above) as UTF-8, hex
"""
import random
import sys


def hx(b):
    return b.hex() if b else "_"


def lossy_format(b, options):
    """Python's display of the bytes with format() options ("*^9"), as UTF-8."""
    return format(b.decode("utf-8", "replace"), options).encode("utf-8")


def random_bytes(rng, pieces, lo, hi):
    # Joined pieces, so that valid sequences, broken ones and ASCII all occur.
    return b"".join(rng.choice(pieces) for _ in range(rng.randint(lo, hi)))


# Byte strings.
BYTES_FORMATS = ["{}", "{:>5}", "{:>7}", "{:<6}", "{:5}", "{:^9}", "{:*^10}", "{:-^4}", "{:.3}", "{:.0}", "{:>8.2}",
                 "{:*<6.4}"]

BYTES_FIXED = [
    b"",
    b"a",
    b"hello",
    b"\x66\xff\x6f",
    "é".encode(), "€".encode(), "😀".encode(), "aé€😀z".encode(),
    b"\xe2\x82", b"\xf0\x9f\x98", b"\xe2\x82\x41", b"\xf0\x9f\x98\x41",
    b"\xc0\x80", b"\xe0\x80\x80", b"\xed\xa0\x80", b"\xf4\x90\x80\x80", b"\xf5\x80",
    b"\x80", b"\xbf\xbf", b"\xff\xfe", b"abc\xff", b"\xffabc", b"a\x80b\x80c",
    b"\x01\t\n\x7f", "x\u0301y".encode(),
    "日本語テキスト".encode() + b"\xe6\x97",
]

BYTES_PIECES = [b"a", b"Z", b" ", b"\x80", b"\xbf", b"\xc3", b"\xa9", b"\xe2", b"\x82", b"\xac",
                b"\xf0", b"\x9f", b"\x98", b"\x80", b"\xff", "é".encode(), "€".encode(), "😀".encode()]


def bytes_cases():
    rng = random.Random(1302)
    inputs = BYTES_FIXED + [random_bytes(rng, BYTES_PIECES, 0, 12) for _ in range(150)]
    lines = []
    for b in inputs:
        assert 0 not in b
        for fmt in BYTES_FORMATS:
            # "{:>7}" without "{:" and "}" is what format() takes.
            lines.append(f"{fmt} {hx(b)} {hx(lossy_format(b, fmt[2:-1]))}")
    return lines


# OS strings.
OS_STR_PIECES = [b"a", b"Z", b" ", b"\xc3\xa9", b"\xe2\x82\xac", b"\xf0\x9f\x98\x80", b"\xff", b"\x80", b"\xc3",
                 b"\xe2\x82", b"\xf0\x9f\x98", b"\xed\xa0\x80", b"\xf4\x90\x80\x80", b"\xc0\xaf", b"\n", b"\x00"]


def os_str_case(b, fill, align, width, prec):
    options = ""
    if align != "-":
        options += chr(fill) + align
    if width is not None:
        options += str(width)
    if prec is not None:
        options += "." + str(prec)
    return "%s %x %s %s %s %s" % (hx(b), fill, align, "-" if width is None else width,
                                  "-" if prec is None else prec, hx(lossy_format(b, options)))


def os_str_cases():
    rng = random.Random(13)
    lines = []
    fixed = [b"", b"f\xffo", b"abc", b"\xff\xfe\xfd", b"\xe2\x82", b"caf\xc3\xa9\xff"]
    for b in fixed:
        for align in "-<>^":
            for width in (None, 0, 2, 5, 9):
                for prec in (None, 0, 1, 2, 4):
                    lines.append(os_str_case(b, 0x2a if align != "-" else 0x20, align, width, prec))
    for _ in range(600):
        b = random_bytes(rng, OS_STR_PIECES, 0, 8)
        align = rng.choice("-<>^")
        fill = rng.choice([0x20, 0x2d, 0xe9, 0x1f600]) if align != "-" else 0x20
        width = rng.choice([None, rng.randrange(0, 14)])
        prec = rng.choice([None, rng.randrange(0, 10)])
        lines.append(os_str_case(b, fill, align, width, prec))
    return lines


KINDS = {"bytes": bytes_cases, "os_str": os_str_cases}


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in KINDS:
        sys.exit("usage: gen_lossy_cases.py bytes|os_str OUTPUT")
    with open(sys.argv[2], "w", encoding="utf-8") as f:
        f.write("\n".join(KINDS[sys.argv[1]]()) + "\n")


if __name__ == "__main__":
    main()
