#!/usr/bin/env python3
"""Expected digits of the float digit generators, from Python's own float
printing and exact arithmetic.

  gen_flt2dec_cases.py shortest64 OUT   random f64 bits: repr() digits (exact
                                        arithmetic for the ties, which repr
                                        rounds to even)
  gen_flt2dec_cases.py shortest32 OUT   random f32 bits: exact arithmetic
  gen_flt2dec_cases.py shortest16 OUT   every finite positive f16
  gen_flt2dec_cases.py exact64 OUT      random f64, digit counts and limits
  gen_flt2dec_cases.py exact32 OUT      the same for f32
  gen_flt2dec_cases.py bignum OUT       big-integer operations and results

Lines: "bits digits k" for shortest (plus " tie" where the value lies exactly
half way between the two nearest candidates); "bits ndigits limit digits k"
for exact, digits "-" when nothing reaches the limit; bignum lines as
described in bignum_cases().
"""
import decimal
import math
import random
import struct
import sys
from fractions import Fraction

rng = random.Random(20261222)

F64 = (52, 11, 1023)
F32 = (23, 8, 127)
F16 = (10, 5, 15)


def value(bits, fmt):
    mb, eb, bias = fmt
    e = (bits >> mb) & ((1 << eb) - 1)
    f = bits & ((1 << mb) - 1)
    if e == 0:
        return Fraction(f) * Fraction(2) ** (1 - bias - mb)
    return Fraction(f + (1 << mb)) * Fraction(2) ** (e - bias - mb)


def interval(bits, fmt):
    """The rounding interval from the neighbours: the half-way points."""
    mb, eb, bias = fmt
    v = value(bits, fmt)
    up = value(bits + 1, fmt)  # the next bit pattern (infinity's value is 2^emax: still the rule)
    e = (bits >> mb) & ((1 << eb) - 1)
    f = bits & ((1 << mb) - 1)
    if f == 0 and e == 1:
        # The smallest normal: the library takes every power of two as
        # having the half gap below.
        lo = v - (up - v) / 4
    else:
        lo = (value(bits - 1, fmt) + v) / 2
    hi = (v + up) / 2
    # Ties to even: the ends read back to the value when its significand is even.
    return v, lo, hi, (f & 1) == 0


def shortest(bits, fmt):
    v, lo, hi, incl = interval(bits, fmt)
    p = math.floor(math.log10(float(hi))) + 2 if float(hi) > 0 else 0
    while True:
        u = Fraction(10) ** p
        a, b = lo / u, hi / u
        cmin = math.ceil(a)
        if not incl and cmin == a:
            cmin += 1
        cmax = math.floor(b)
        if not incl and cmax == b:
            cmax -= 1
        if cmin <= cmax:
            c0 = math.floor(v / u)
            cands = [c for c in (c0, c0 + 1) if cmin <= c <= cmax]
            if not cands:
                cands = [cmin] if abs(cmin - v / u) <= abs(cmax - v / u) else [cmax]
            tie = False
            if len(cands) == 2:
                d0, d1 = v / u - cands[0], cands[1] - v / u
                tie = d0 == d1
                c = cands[1] if d1 <= d0 else cands[0]
            else:
                c = cands[0]
            s = str(c)
            return s, len(s) + p, tie
        p -= 1


def repr_digits(x):
    t = decimal.Decimal(repr(x)).as_tuple()
    digits = list(t.digits)
    exp = t.exponent
    while len(digits) > 1 and digits[-1] == 0:
        digits.pop()
        exp += 1
    while digits and digits[0] == 0:
        digits.pop(0)
    return "".join(map(str, digits)), len(digits) + exp


def exact(bits, fmt, ndigits, limit):
    """Rounded half to even to ndigits significant digits or at 10^limit."""
    v = value(bits, fmt)
    with decimal.localcontext() as ctx:
        ctx.prec = 2000
        d = decimal.Decimal(v.numerator) / decimal.Decimal(v.denominator)
        k = d.adjusted() + 1
        n = min(ndigits, k - limit)
        if n <= 0:
            if n < 0:
                return None
            q = (v / Fraction(10) ** limit)
            q = round(q)  # Python's round is half to even
            if q == 0:
                return None
            return "1", limit + 1
        q = round(v / Fraction(10) ** (k - n))
        if q == 10 ** n:
            k += 1
            if k - limit > n and n < ndigits:
                n += 1
                return "1" + "0" * (n - 1), k
            return "1" + "0" * (n - 1), k
        return str(q), k


def random_bits(fmt):
    mb, eb, bias = fmt
    top = (1 << (mb + eb)) - (1 << mb)  # below infinity
    while True:
        b = rng.getrandbits(mb + eb)
        if 0 < b < top:
            return b


def special64():
    out = [1, 2, 0x000FFFFFFFFFFFFF, 0x0010000000000000, 0x7FEFFFFFFFFFFFFF, 0x3FF0000000000000,
           struct.unpack("<Q", struct.pack("<d", 1e23))[0], struct.unpack("<Q", struct.pack("<d", 9007199254740993.0))[0]]
    for e in range(1, 2047):
        out.append(e << 52)  # every power of two
    for s in ["0.1", "0.3", "2.5", "1e-7", "1e16", "1e15", "123456789012345678", "5e-324", "1.7976931348623157e308",
              "0.0001", "1e-5", "65504", "3.14159", "2.718281828459045"]:
        out.append(struct.unpack("<Q", struct.pack("<d", float(s)))[0])
    return out


def short_decimals64(n):
    out = []
    for _ in range(n):
        digits = rng.randint(1, 15)
        m = rng.randint(1, 10 ** digits - 1)
        e = rng.randint(-30, 30)
        out.append(struct.unpack("<Q", struct.pack("<d", float("%de%d" % (m, e))))[0])
    return out


def bignum_cases(out):
    """op a b result: hex numbers (a, result as big integers)."""
    cap = 1 << 1280

    def big(bits):
        return rng.getrandbits(rng.randint(1, bits))

    for _ in range(300):
        a, b = big(1279), big(1279)
        out.write("add %x %x %x\n" % (a, b, a + b))
        hi, lo = max(a, b), min(a, b)
        out.write("sub %x %x %x\n" % (hi, lo, hi - lo))
        out.write("cmp %x %x %d\n" % (a, b, (a > b) - (a < b)))
        out.write("cmp %x %x %d\n" % (a, a, 0))
        out.write("bits %x 0 %x\n" % (a, a.bit_length()))
        s = rng.getrandbits(64) | 1
        a = big(1215)
        out.write("mul_small %x %x %x\n" % (a, s, a * s))
        q, r = divmod(a, s)
        out.write("div_rem_small %x %x %x %x\n" % (a, s, q, r))
        n = rng.randint(0, 1279 - a.bit_length()) if a.bit_length() < 1279 else 0
        out.write("mul_pow2 %x %x %x\n" % (a, n, a << n))
        a = big(600)
        n = rng.randint(0, int((1279 - a.bit_length()) / math.log2(5)))
        out.write("mul_pow5 %x %x %x\n" % (a, n, a * 5 ** n))
        a, b = big(630), big(630)
        out.write("mul_digits %x %x %x\n" % (a, b, a * b))
        a = big(64)
        n = rng.randint(0, 340)
        out.write("mul_pow10 %x %x %x\n" % (a, n, a * 10 ** n))
    for n in range(0, 361):
        out.write("mul_pow10 %x %x %x\n" % (1, n, 10 ** n))
    assert cap > 0


def main():
    mode, path = sys.argv[1], sys.argv[2]
    with open(path, "w") as out:
        if mode == "shortest64":
            bits = special64() + short_decimals64(3000) + [random_bits(F64) for _ in range(20000)]
            for b in bits:
                x = struct.unpack("<d", struct.pack("<Q", b))[0]
                d, k = repr_digits(x)
                # repr rounds an exact tie to even; the library's rule takes
                # the upper candidate (exact arithmetic decides those).
                q = value(b, F64) / Fraction(10) ** (k - len(d))
                tie = q - math.floor(q) == Fraction(1, 2)
                if tie:
                    d2, k2, t = shortest(b, F64)
                    # A tie counts only when both candidates are inside (not
                    # so below a power of two, whose lower gap is narrower).
                    assert int(d2) - int(d) in (0, 1) and k2 == k, (hex(b), d, d2)
                    d, tie = d2, t
                out.write("%x %s %d%s\n" % (b, d, k, " tie" if tie else ""))
        elif mode in ("shortest32", "shortest16"):
            fmt = F32 if mode == "shortest32" else F16
            if fmt is F16:
                bits = range(1, 0x7C00)
            else:
                bits = [1, 0x007FFFFF, 0x00800000, 0x7F7FFFFF] + [e << 23 for e in range(1, 255)] + \
                       [random_bits(F32) for _ in range(20000)]
            for b in bits:
                d, k, tie = shortest(b, fmt)
                out.write("%x %s %d%s\n" % (b, d, k, " tie" if tie else ""))
        elif mode in ("exact64", "exact32"):
            fmt = F64 if mode == "exact64" else F32
            bits = [random_bits(fmt) for _ in range(6000)]
            if fmt is F64:
                bits += special64()[:8] + short_decimals64(2000)
            for b in bits:
                for _ in range(2):
                    nd = rng.choice([1, 2, 3, 5, 9, 17, 18, 25, 40, 800])
                    limit = rng.choice([-32768, -32768, rng.randint(-340, 30)])
                    # Around the value's own decimal position now and then.
                    if rng.random() < 0.3:
                        k = decimal.Decimal(value(b, fmt).numerator).adjusted() - \
                            decimal.Decimal(value(b, fmt).denominator).adjusted()
                        limit = k + rng.randint(-3, 2)
                    r = exact(b, fmt, nd, limit)
                    if r is None:
                        out.write("%x %d %d - -\n" % (b, nd, limit))
                    else:
                        out.write("%x %d %d %s %d\n" % (b, nd, limit, r[0], r[1]))
        elif mode == "bignum":
            bignum_cases(out)
        else:
            sys.exit("unknown mode " + mode)


if __name__ == "__main__":
    main()
