#!/usr/bin/env python3
"""Float formatting cases with exact arithmetic as the oracle.

Each line: type, the value's bits in hex, a format spec, the expected text
(tab-separated). The shortest digits come from Python's repr for 64-bit
values (the upper one on an exact tie) and from an exact search over the rounding interval (fractions) for
32- and 16-bit ones; every 16-bit value is listed. Fixed-precision cases
with padding take Python's own format() of the same value.

  gen_float_cases.py OUT
"""
import random
import struct
import sys
from decimal import Decimal
from fractions import Fraction

FORMATS = {  # type: (struct code, integer code, mantissa bits, exponent bits)
    "f16": ("e", "H", 10, 5),
    "f32": ("f", "I", 23, 8),
    "f64": ("d", "Q", 52, 11),
}


def from_bits(ty, bits):
    fc, ic, _, _ = FORMATS[ty]
    return struct.unpack("<" + fc, struct.pack("<" + ic, bits))[0]


def classify(ty, bits):
    """(negative, kind, exact value as a Fraction or None, stored mantissa)"""
    _, _, mb, eb = FORMATS[ty]
    neg = bits >> (mb + eb) & 1 == 1
    e = bits >> mb & ((1 << eb) - 1)
    m = bits & ((1 << mb) - 1)
    bias = (1 << (eb - 1)) - 1
    if e == (1 << eb) - 1:
        return neg, "nan" if m else "inf", None, m
    if e == 0 and m == 0:
        return neg, "zero", Fraction(0), 0
    if e == 0:
        return neg, "finite", Fraction(m) * Fraction(2) ** (1 - bias - mb), m
    return neg, "finite", Fraction(m + (1 << mb)) * Fraction(2) ** (e - bias - mb), m + (1 << mb)


def interval(ty, bits):
    """The rounding interval (low, high, inclusive) of a finite non-zero value."""
    _, _, mb, eb = FORMATS[ty]
    _, _, v, sig = classify(ty, bits)
    e = bits >> mb & ((1 << eb) - 1)
    bias = (1 << (eb - 1)) - 1
    ulp = Fraction(2) ** ((e if e else 1) - bias - mb)
    below = ulp / 2 if (e > 1 and sig == 1 << mb) else ulp
    return v - below / 2, v + ulp / 2, sig % 2 == 0


def floor_log10(x):
    k = len(str(x.numerator)) - len(str(x.denominator))
    while Fraction(10) ** k > x:
        k -= 1
    while Fraction(10) ** (k + 1) <= x:
        k += 1
    return k


def shortest_exact(ty, bits):
    """The fewest digits inside the interval; the nearest of those; the upper
    one on a tie. Returns (digit string, k) with value ~ 0.d x 10^k."""
    _, _, v, _ = classify(ty, bits)
    v = abs(v)
    lo, hi, incl = interval(ty, bits)

    def inside(x):
        return lo <= x <= hi if incl else lo < x < hi

    for d in range(1, 20):
        best = None
        for p in range(floor_log10(lo), floor_log10(hi) + 1):
            step = Fraction(10) ** (p - d + 1)
            q = v / step
            fl = q.numerator // q.denominator
            for m in (fl, fl + 1):
                if not (10 ** (d - 1) <= m < 10 ** d):
                    continue
                x = m * step
                if not inside(x):
                    continue
                dist = abs(x - v)
                if best is None or dist < best[0] or (dist == best[0] and x > best[1]):
                    best = (dist, x, m, p)
        if best is not None:
            _, _, m, p = best
            return str(m).rstrip("0"), p + 1
    raise AssertionError(hex(bits))


def shortest_repr(x):
    """repr's digits, except on an exact tie between the two nearest strings
    of that length: repr takes the even one, the library the upper one."""
    t = Decimal(repr(abs(x))).as_tuple()
    digits = "".join(map(str, t.digits)).rstrip("0")
    k = len(t.digits) + t.exponent
    step = Fraction(10) ** (k - len(digits))
    c = int(digits) * step
    v = Fraction(abs(x))
    if c < v and v - c == step / 2:
        up = str(int(digits) + 1)
        if len(up) > len(digits):
            k += 1
        digits = up.rstrip("0")
    return digits, k


# The layouts, as the library's parts spell them.
def dec_str(d, k, frac):
    n = len(d)
    if k <= 0:
        s = "0." + "0" * -k + d
        if frac > n - k:
            s += "0" * (frac - n + k)
        return s
    if k < n:
        s = d[:k] + "." + d[k:]
        if frac > n - k:
            s += "0" * (frac - (n - k))
        return s
    return d + "0" * (k - n) + ("." + "0" * frac if frac > 0 else "")


def exp_str(d, k, upper):
    s = d[0] + ("." + d[1:] if len(d) > 1 else "")
    return s + ("E" if upper else "e") + str(k - 1)


def shortest_forms(ty, bits):
    """Display, Debug, LowerExp, UpperExp without options."""
    neg, kind, v, _ = classify(ty, bits)
    sign = "-" if neg and kind != "nan" else ""
    if kind == "nan":
        return ["NaN"] * 4
    if kind == "inf":
        return [sign + "inf"] * 4
    if kind == "zero":
        return [sign + "0", sign + "0.0", sign + "0e0", sign + "0E0"]
    if ty == "f64":
        d, k = shortest_repr(from_bits(ty, bits))
    else:
        d, k = shortest_exact(ty, bits)
    # Debug's bounds, 1e16 and 1e-4 rounded to the type.
    fc = FORMATS[ty][0]
    big = Fraction(struct.unpack(fc, struct.pack(fc, 1e16))[0]) if ty != "f16" else None
    small = Fraction(struct.unpack(fc, struct.pack(fc, 1e-4))[0])
    a = abs(v)
    use_exp = (big is not None and a >= big) or a < small
    debug = exp_str(d, k, False) if use_exp else dec_str(d, k, 1)
    return [sign + dec_str(d, k, 0), sign + debug, sign + exp_str(d, k, False), sign + exp_str(d, k, True)]


SHORTEST_SPECS = ["{}", "{:?}", "{:e}", "{:E}"]
# Fixed precision with options: Python's format() with "f" agrees for finite
# values.
PADDED_SPECS = ["{:>12.3}", "{:<12.1}", "{:^13.2}", "{:*^13.2}", "{:+.4}", "{:010.2}", "{:+012.3}", "{:08.0}",
                "{:-^15.4}", "{:+.0}", "{:20.10}", "{:<+9.1}"]


def main():
    rnd = random.Random(18)
    out = []

    def emit(ty, bits, spec, text):
        out.append(f"{ty}\t{bits:x}\t{spec}\t{text}")

    def shortest_all(ty, bits):
        for spec, text in zip(SHORTEST_SPECS, shortest_forms(ty, bits)):
            emit(ty, bits, spec, text)

    for bits in range(1 << 16):
        shortest_all("f16", bits)
    f32 = [rnd.getrandbits(32) for _ in range(3000)]
    f32 += [0x00000001, 0x007fffff, 0x00800000, 0x7f7fffff, 0x3f800000, 0x3dcccccd, 0x38d1b717, 0x5a0e1bca]
    for bits in f32:
        shortest_all("f32", bits)
    f64 = [rnd.getrandbits(64) for _ in range(5000)]
    # Short decimals, the usual case of real data.
    for _ in range(2000):
        x = rnd.randrange(1, 10 ** rnd.randrange(1, 8)) / 10 ** rnd.randrange(0, 12)
        f64.append(struct.unpack("<Q", struct.pack("<d", x))[0])
    f64 += [0x0000000000000001, 0x000fffffffffffff, 0x0010000000000000, 0x7fefffffffffffff,
            0x4340000000000000, 0x433fffffffffffff, 0x3f1a36e2eb1c432d, 0x3ee4f8b588e368f1]
    for bits in f64:
        shortest_all("f64", bits)
    for bits in f64[:400]:
        x = from_bits("f64", bits)
        if x != x or abs(x) == float("inf") or abs(x) > 1e30:
            continue
        for spec in PADDED_SPECS:
            emit("f64", bits, spec, format(x, spec[2:-1] + "f"))
    with open(sys.argv[1], "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
