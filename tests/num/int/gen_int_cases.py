#!/usr/bin/env python3
"""Integer parsing cases with Python's int(text, base) as the oracle.

One case per line: "TYPE RADIX TEXT RESULT", the text in hex (it may hold
any byte), RESULT "ok VALUE" (decimal) or the error kind's name. Python's
int() also takes white space, "_" separators and "0x"-style prefixes, which
the parser refuses, so it is asked only about the digits before the first
byte that is not a digit of the radix: each prefix's value decides whether
the range is left at that digit, the first non-digit is InvalidDigit.

  gen_int_cases.py OUT
"""
import random
import sys

TYPES = [("u8", 8, False), ("i8", 8, True), ("u16", 16, False), ("i16", 16, True),
         ("u32", 32, False), ("i32", 32, True), ("u64", 64, False), ("i64", 64, True),
         ("u128", 128, False), ("i128", 128, True)]
DIGITS = "0123456789abcdefghijklmnopqrstuvwxyz"


def is_digit(b, radix):
    c = chr(b).lower() if b < 128 else ""
    return c != "" and c in DIGITS[:radix]


def expect(text, radix, bits, signed):
    lo, hi = (-(1 << (bits - 1)), (1 << (bits - 1)) - 1) if signed else (0, (1 << bits) - 1)
    if not text:
        return "Empty"
    body, neg = text, False
    if text[0] in b"+-":
        if len(text) == 1:
            return "InvalidDigit"
        if text[0] == ord("+"):
            body = text[1:]
        elif signed:
            body, neg = text[1:], True
    for i in range(len(body)):
        if not is_digit(body[i], radix):
            return "InvalidDigit"
        v = int(body[: i + 1].decode(), radix)
        if neg:
            v = -v
        if v > hi:
            return "PosOverflow"
        if v < lo:
            return "NegOverflow"
    v = int(body.decode(), radix)
    return "ok %d" % (-v if neg else v)


def to_radix(v, radix, upper):
    if v == 0:
        return "0"
    s = ""
    while v:
        s = DIGITS[v % radix] + s
        v //= radix
    return s.upper() if upper else s


def texts(rng, bits, signed, radix):
    lo, hi = (-(1 << (bits - 1)), (1 << (bits - 1)) - 1) if signed else (0, (1 << bits) - 1)
    vals = [0, 1, hi, hi - 1, hi + 1, hi + radix, hi * radix, lo, lo + 1, lo - 1, lo * radix - 1]
    for _ in range(12):
        vals.append(rng.randint(lo, hi))
        # Lengths around the point where overflow becomes possible.
        n = rng.randint(1, len(to_radix(hi, radix, False)) + 2)
        vals.append(rng.choice([-1, 1]) * rng.randrange(radix ** n))
    out = []
    for v in vals:
        s = ("-" if v < 0 else rng.choice(["", "", "+"])) + to_radix(abs(v), radix, rng.random() < 0.3)
        if rng.random() < 0.2:
            s = s[:1] + "0" * rng.randint(1, 40) + s[1:] if s[0] in "+-" else "0" * rng.randint(1, 40) + s
        out.append(s.encode())
    # A text with one byte changed into anything: invalid digits of every
    # kind, signs in the middle, bytes around the digit and letter ranges.
    for _ in range(8):
        s = bytearray(rng.choice(out))
        s[rng.randrange(len(s))] = rng.choice([rng.randrange(256), ord("/"), ord(":"), ord("@"), ord("["),
                                                ord("`"), ord("{"), ord("_"), ord(" "), ord("-"), ord("+"),
                                                ord(DIGITS[radix - 1]) + 1, ord(DIGITS[radix - 1].upper()) + 1])
        out.append(bytes(s))
    return out


def main():
    rng = random.Random(18)
    fixed = [b"", b"+", b"-", b"-0", b"+0", b"0", b"++1", b"--1", b"+-1", b"-+1", b" 1", b"1 ", b"1_0",
             b"0x10", b"\xd9\xa1", b"1\x00"]
    lines = []
    for name, bits, signed in TYPES:
        radices = [2, 3, 7, 8, 10, 10, 10, 16, 16, 31, 32, 36] + [rng.randint(2, 36) for _ in range(4)]
        for radix in radices:
            for t in fixed + texts(rng, bits, signed, radix):
                lines.append("%s %d %s %s" % (name, radix, t.hex() or "-", expect(t, radix, bits, signed)))
    with open(sys.argv[1], "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
