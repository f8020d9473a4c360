#!/usr/bin/env python3
"""Writes the lossy-display cases of byte strings with Python's results.

Usage: gen_lossy_cases.py OUTPUT

Every line is one case: SPEC INPUT EXPECTED
  SPEC      a format string of the test's fixed set, e.g. "{:>7}"
  INPUT     the bytes, hex ("_" for none); never a 0 byte, so that every
            input is also the content of a C string
  EXPECTED  format(bytes.decode('utf-8', 'replace'), SPEC's options)
            encoded as UTF-8, hex ("_" for none)

Python's replacement is one U+FFFD per maximal invalid subsequence, and its
width and precision count code points, a replacement counting as one. The
random part uses a fixed seed, so the file is the same on every build.
"""
import random
import sys

SPECS = ["{}", "{:>5}", "{:>7}", "{:<6}", "{:5}", "{:^9}", "{:*^10}", "{:-^4}", "{:.3}", "{:.0}", "{:>8.2}", "{:*<6.4}"]

FIXED = [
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


def hx(b):
    return b.hex() if b else "_"


def random_inputs(rng, n):
    # Bytes drawn so that valid sequences, broken ones and ASCII all occur.
    pieces = [b"a", b"Z", b" ", b"\x80", b"\xbf", b"\xc3", b"\xa9", b"\xe2", b"\x82", b"\xac",
              b"\xf0", b"\x9f", b"\x98", b"\x80", b"\xff", "é".encode(), "€".encode(), "😀".encode()]
    out = []
    for _ in range(n):
        out.append(b"".join(rng.choice(pieces) for _ in range(rng.randint(0, 12))))
    return out


def main():
    rng = random.Random(1302)
    inputs = FIXED + random_inputs(rng, 150)
    lines = []
    for b in inputs:
        assert 0 not in b
        text = b.decode("utf-8", "replace")
        for spec in SPECS:
            lines.append(f"{spec} {hx(b)} {hx(spec.format(text).encode('utf-8'))}")
    with open(sys.argv[1], "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
