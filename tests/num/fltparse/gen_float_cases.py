#!/usr/bin/env python3
"""Cases for the float parser, from exact rational arithmetic:
  gen_float_cases.py OUT
Lines:
  h TEXT BITS   a decimal text and the 16-bit float it rounds to (hex bits):
                for every finite positive value its exact decimal, its
                shortest round-tripping decimal, the exact midpoint to the
                next value (ties to even) and texts just below and above it;
  p Q HI LO     the 128-bit power of five for 10^Q as the parser's table
                must hold it (hex words).
"""
import sys
from fractions import Fraction
from decimal import Decimal, getcontext, ROUND_HALF_EVEN

getcontext().prec = 200


def f16_value(bits):
    e = (bits >> 10) & 0x1f
    m = bits & 0x3ff
    assert e != 0x1f
    if e == 0:
        return Fraction(m, 1 << 24)
    return Fraction(m | 0x400) * Fraction(2) ** (e - 25)


def round_f16(x):
    """The binary16 nearest x >= 0, ties to even; 0x7c00 for infinity."""
    if x == 0:
        return 0
    # The unit in the last place for x's binade (subnormals share 2^-24).
    e = max(x.numerator.bit_length() - x.denominator.bit_length(), -14)
    while Fraction(2) ** e > x and e > -14:
        e -= 1
    while Fraction(2) ** (e + 1) <= x:
        e += 1
    ulp = Fraction(2) ** (e - 10)
    q, r = divmod(x, ulp)
    q = int(q)
    half = ulp / 2
    if r > half or (r == half and q % 2 == 1):
        q += 1
    value = q * ulp
    if value >= 65520 or value > 65504:
        return 0x7c00
    # Back to bits by search over the binade: value is exact in binary16.
    if value < Fraction(1, 1 << 14):
        return int(value * (1 << 24))
    ee = e
    mm = int(value / Fraction(2) ** (ee - 10))
    if mm == 0x800:
        ee += 1
        mm = 0x400
    return ((ee + 15) << 10) | (mm - 0x400)


def exact_text(x, sci):
    d = Decimal(x.numerator) / Decimal(x.denominator)
    assert Fraction(d) == x
    if sci:
        return "%E" % d if False else format(d, "e")
    return format(d, "f")


def shortest(bits, x):
    for digits in range(1, 8):
        d = (Decimal(x.numerator) / Decimal(x.denominator))
        t = format(d, ".%de" % (digits - 1))
        if round_f16(Fraction(Decimal(t))) == bits:
            return t
    raise AssertionError(bits)


def power_of_five(q):
    if q >= 0:
        v = 5 ** q
        while v >= 1 << 128:
            v >>= 1
        while v < 1 << 127:
            v <<= 1
        return v
    d = 5 ** -q
    k = 0
    while (1 << k) // d < 1 << 127:
        k += 1
    v = (1 << k) // d
    return v + 1 if q >= -27 else v


def main(out):
    lines = []
    for bits in range(0x7c00):
        x = f16_value(bits)
        lines.append("h %s %04x" % (exact_text(x, bits % 2 == 1), bits))
        if bits:
            lines.append("h %s %04x" % (shortest(bits, x), bits))
        nxt = f16_value(bits + 1) if bits + 1 < 0x7c00 else Fraction(65536)
        mid = (x + nxt) / 2
        want = round_f16(mid)
        assert want in (bits, bits + 1, 0x7c00)
        t = exact_text(mid, bits % 3 == 0)
        lines.append("h %s %04x" % (t, want))
        tiny = Fraction(1, 10 ** 40)
        lines.append("h %s %04x" % (exact_text(mid - tiny, False), bits))
        lines.append("h %s %04x" % (exact_text(mid + tiny, False), min(bits + 1, 0x7c00)))
    for q in range(-342, 309):
        v = power_of_five(q)
        lines.append("p %d %016x %016x" % (q, v >> 64, v & ((1 << 64) - 1)))
    with open(out, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main(sys.argv[1])
