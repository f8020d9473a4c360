#!/usr/bin/env python3
"""Writes the UTF-8 and UTF-16 decoding corpus with Python's own results.

Usage: gen_utf_corpus.py OUTPUT

Every line is one case, fields separated by spaces; an empty hex field is "_".

  u8 INPUT STATUS LOSSY CHARS CHUNKS
    INPUT   the bytes, hex
    STATUS  "ok", or "err:VALID:LEN" from UnicodeDecodeError (VALID = start,
            LEN = end - start, or "-" when the reason is "unexpected end of data")
    LOSSY   bytes.decode('utf-8', 'replace') encoded back to UTF-8, hex
    CHARS   the number of characters of LOSSY
    CHUNKS  valid/invalid pairs "VALIDHEX|INVALIDHEX" joined by ",": the text
            before each decoding error and the error's bytes; "_" for no chunk

  u16 INPUT STRICT LOSSY
    INPUT   little-endian bytes, hex (any length)
    STRICT  "odd" for an odd byte count, "lone" when the strict decode fails,
            otherwise "ok:HEX" with the text as UTF-8
    LOSSY   decode('utf-16-le', 'replace') of the whole byte pairs, as UTF-8
            hex, then EF BF BD for an odd last byte (a lone trailing byte is
            one replacement of its own, even after an unpaired high surrogate)

The random part uses a fixed seed, so the file is the same on every build.
"""
import random
import sys


def hx(b):
    return b.hex() if b else "_"


def utf8_case(b):
    try:
        b.decode("utf-8")
        status = "ok"
    except UnicodeDecodeError as e:
        n = "-" if e.reason == "unexpected end of data" else str(e.end - e.start)
        status = f"err:{e.start}:{n}"
    lossy = b.decode("utf-8", "replace")
    chunks = []
    rest = b
    while rest:
        try:
            rest.decode("utf-8")
            chunks.append((rest, b""))
            rest = b""
        except UnicodeDecodeError as e:
            chunks.append((rest[:e.start], rest[e.start:e.end]))
            rest = rest[e.end:]
    ch = ",".join(f"{v.hex()}|{i.hex()}" for v, i in chunks) if chunks else "_"
    return f"u8 {hx(b)} {status} {hx(lossy.encode('utf-8'))} {len(lossy)} {ch}"


def utf16_case(b):
    even = b[: len(b) & ~1]
    if len(b) % 2:
        strict = "odd"
    else:
        try:
            strict = "ok:" + hx(even.decode("utf-16-le").encode("utf-8"))
        except UnicodeDecodeError:
            strict = "lone"
    lossy = even.decode("utf-16-le", "replace") + ("\ufffd" if len(b) % 2 else "")
    return f"u16 {hx(b)} {strict} {hx(lossy.encode('utf-8'))}"


# Characters of every width, at the edges of their ranges and in between.
EDGE_CHARS = [0x00, 0x41, 0x7F, 0x80, 0x7FF, 0x800, 0xFFF, 0x1000, 0xD7FF, 0xE000, 0xFFFD, 0xFFFF,
              0x10000, 0x1F600, 0x3FFFF, 0x40000, 0xFFFFF, 0x100000, 0x10FFFF]
# Second bytes around every boundary of the second-byte table, and around
# the continuation range.
SECONDS = [0x00, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xFF]
CONTS = [0x7F, 0x80, 0xBF, 0xC0]


def adversarial_utf8():
    cases = [b""]
    cases += [bytes([x]) for x in range(256)]
    # Every lead byte of a longer sequence with every second byte.
    cases += [bytes([a, x]) for a in range(0x80, 0x100) for x in range(256)]
    # Three- and four-byte sequences: table boundaries, broken continuations,
    # cut off at each length, and followed by more text.
    for a in list(range(0xE0, 0xF0)):
        for s in SECONDS:
            for t in CONTS:
                cases += [bytes([a, s, t]), bytes([a, s, t, 0x41]), bytes([0x61, a, s, t, 0x80])]
    for a in range(0xF0, 0xF8):
        for s in SECONDS:
            for t in CONTS:
                cases.append(bytes([a, s, t]))
                for f in CONTS:
                    cases += [bytes([a, s, t, f]), bytes([a, s, t, f, 0x62])]
    for c in EDGE_CHARS:
        e = chr(c).encode("utf-8")
        for k in range(len(e)):
            cases += [e[:k], e[:k] + b"z", b"ab" + e[:k]]
        cases += [e, e * 3, e + b"\x80", b"\xc0" + e]
    # Surrogates and beyond U+10FFFF as they would be encoded.
    for c in [0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0x110000, 0x13FFFF, 0x1FFFFF]:
        cases.append(bytes([0xE0 | c >> 12, 0x80 | (c >> 6) & 0x3F, 0x80 | c & 0x3F]) if c < 0x10000 else
                     bytes([0xF0 | c >> 18, 0x80 | (c >> 12) & 0x3F, 0x80 | (c >> 6) & 0x3F, 0x80 | c & 0x3F]))
    # Overlong forms of NUL, '/' and U+FFFF.
    cases += [b"\xc0\x80", b"\xc0\xaf", b"\xe0\x80\xaf", b"\xe0\x9f\xbf", b"\xf0\x80\x80\xaf", b"\xf0\x8f\xbf\xbf"]
    # Long ASCII runs (the two-word path) with one bad or multi-byte
    # sequence at every position, for runs that start at any alignment.
    for pos in range(0, 48):
        for ins in [b"\xff", b"\xc3\xa9", b"\xe2\x82", b"\xf0\x9f\x98\x80", b"\x80"]:
            cases.append(b"A" * pos + ins + b"B" * (47 - pos))
    # Long non-ASCII text (checked in blocks of 16 and groups of 64 bytes)
    # broken at every position: a bad byte, an ASCII byte where a
    # continuation is due, a stray continuation, a cut, a sequence cut off
    # before a run of pure ASCII, and the narrow second-byte ranges.
    base = "".join("a\u00e9\u20ac\U0001f600\u0416 \ud55c"[k % 7] for k in range(90)).encode()
    for pos in range(0, 200):
        cases += [base[:pos] + b"\xff" + base[pos + 1:], base[:pos] + b"A" + base[pos + 1:],
                  base[:pos] + b"\x80" + base[pos:], base[:pos],
                  base[:pos] + b"\xe2\x82" + b"a" * 70 + base[pos:]]
        if pos % 5 == 0:
            cases += [base[:pos] + s + base[pos:] for s in
                      (b"\xed\xa0\x80", b"\xe0\x9f\xbf", b"\xf0\x8f\xbf\xbf", b"\xf4\x90\x80\x80",
                       b"\xc1\xbf", b"\xed\x9f\xbf", b"\xf4\x8f\xbf\xbf")]
    cases.append(b"x" * 1000)
    cases.append(b"y" * 1000 + b"\xf4\x90\x80\x80" + b"z" * 100)
    return cases


def random_utf8(rng, n):
    pieces = [lambda: bytes([rng.randrange(0x20, 0x7F)]),
              lambda: b"q" * rng.randrange(1, 40),
              lambda: chr(rng.randrange(0x80, 0x800)).encode(),
              lambda: chr(rng.choice([rng.randrange(0x800, 0xD800), rng.randrange(0xE000, 0x10000)])).encode(),
              lambda: chr(rng.randrange(0x10000, 0x110000)).encode(),
              lambda: bytes([rng.randrange(256)]),
              lambda: bytes([rng.randrange(0xC0, 0x100), rng.randrange(0x80, 0xC0)]),
              lambda: chr(rng.randrange(0x10000, 0x110000)).encode()[: rng.randrange(1, 4)]]
    out = []
    for k in range(n):
        # Every third case is valid text throughout.
        weights = [30, 5, 10, 10, 8] + ([0, 0, 0] if k % 3 == 0 else [4, 3, 3])
        length = rng.choice([rng.randrange(0, 8), rng.randrange(0, 40), rng.randrange(0, 300)])
        b = b"".join(rng.choices(pieces, weights)[0]() for _ in range(length))
        out.append(b)
    return out


def adversarial_utf16():
    units = [0x0000, 0x0041, 0x007F, 0x0080, 0x07FF, 0x0800, 0xD7FF, 0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xE000,
             0xFFFD, 0xFFFF]
    le = lambda us: b"".join(u.to_bytes(2, "little") for u in us)
    cases = [b""]
    cases += [le([u]) for u in units]
    cases += [le([a, b]) for a in units for b in units]
    cases += [le([a, b, 0x61]) for a in (0xD800, 0xDBFF, 0xDC00) for b in units]
    # Odd byte counts: after a plain unit, a high and a low surrogate.
    for u in units:
        cases += [le([u]) + b"\x61", le([0x61, u]) + b"\xd8"]
    cases += [b"\x00", b"\xd8", b"\x00\xd8\x00", b"\x3d\xd8\x00\xde\x00"]
    return cases


def random_utf16(rng, n):
    pool = [lambda: [rng.randrange(0, 0x80)],
            lambda: [rng.randrange(0x80, 0xD800)],
            lambda: [rng.randrange(0xE000, 0x10000)],
            lambda: [rng.randrange(0xD800, 0xDC00), rng.randrange(0xDC00, 0xE000)],
            lambda: [rng.randrange(0xD800, 0xDC00)],
            lambda: [rng.randrange(0xDC00, 0xE000)]]
    weights = [20, 10, 10, 10, 1, 1]
    out = []
    for _ in range(n):
        us = []
        for _ in range(rng.randrange(0, 24)):
            us += rng.choices(pool, weights)[0]()
        b = b"".join(u.to_bytes(2, "little") for u in us)
        if rng.random() < 0.15:
            b += bytes([rng.randrange(256)])
        out.append(b)
    return out


def main():
    rng = random.Random(0x5EED_0F_07F8)
    lines = [utf8_case(b) for b in adversarial_utf8() + random_utf8(rng, 4000)]
    lines += [utf16_case(b) for b in adversarial_utf16() + random_utf16(rng, 3000)]
    with open(sys.argv[1], "w", encoding="ascii") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
