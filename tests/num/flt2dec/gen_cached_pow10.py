#!/usr/bin/env python3
"""The cached powers of ten of the fast digit algorithm, by exact arithmetic.

  gen_cached_pow10.py OUT        one "f e k" line per power (the test's cases)
  gen_cached_pow10.py --cpp      the C++ initializer of the library's table

For k = -308, -300, ..., 332: f x 2^e is 10^k rounded to nearest (ties to
even) with f normalised to 64 bits (bit 63 set).
"""
import sys
from fractions import Fraction


def powers():
    for i in range(81):
        k = -308 + 8 * i
        v = Fraction(10) ** k
        e = v.numerator.bit_length() - v.denominator.bit_length() - 64
        while v / Fraction(2) ** e >= 2 ** 64:
            e += 1
        while v / Fraction(2) ** e < 2 ** 63:
            e -= 1
        q = v / Fraction(2) ** e
        f = q.numerator // q.denominator
        r = q - f
        if r > Fraction(1, 2) or (r == Fraction(1, 2) and f & 1):
            f += 1
        if f == 2 ** 64:
            f //= 2
            e += 1
        yield f, e, k


def main():
    rows = list(powers())
    assert rows[0][1] == -1087 and rows[-1][1] == 1039
    if sys.argv[1:] == ["--cpp"]:
        for f, e, k in rows:
            print("    {0x%016xull, %d, %d}," % (f, e, k))
        return
    with open(sys.argv[1], "w") as out:
        for f, e, k in rows:
            out.write("%d %d %d\n" % (f, e, k))


if __name__ == "__main__":
    main()
