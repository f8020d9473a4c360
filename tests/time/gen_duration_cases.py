#!/usr/bin/env python3
"""Writes the cases of Duration's Debug form for many values and precisions,
with Python's decimal module (round half to even) as the oracle: one case a
line, "request<TAB>secs<TAB>nanos<TAB>expected text" in UTF-8, read by the test
at run time."""
import random
import sys
from decimal import Decimal, ROUND_HALF_EVEN, getcontext

getcontext().prec = 60
UNITS = [("s", 9), ("ms", 6), ("\u00b5s", 3), ("ns", 0)]


def expected(secs, nanos, precision):
    if secs > 0:
        unit, digits, whole = "s", 9, Decimal(secs) + Decimal(nanos) / Decimal(10**9)
    elif nanos >= 10**6:
        unit, digits, whole = "ms", 6, Decimal(nanos) / Decimal(10**6)
    elif nanos >= 10**3:
        unit, digits, whole = "\u00b5s", 3, Decimal(nanos) / Decimal(10**3)
    else:
        unit, digits, whole = "ns", 0, Decimal(nanos)
    if precision is None:
        text = format(whole.normalize(), "f") if whole != whole.to_integral() else str(int(whole))
        return text + unit
    q = whole.quantize(Decimal(1).scaleb(-precision), rounding=ROUND_HALF_EVEN)
    return format(q, "f") + unit


def main(path):
    rng = random.Random(1)
    values = [(0, 0), (1, 500000000), (0, 1500000), (0, 1500), (0, 123), (2, 0), (1, 1), (2, 500000000),
              (2, 510000000), (1, 250000000), (1, 350000000), (1, 999000000), (1, 0), (0, 999999999),
              (0, 999999), (0, 999), (0, 1000), (0, 1000000), (0, 999500), (0, 999999500), (3, 999999999),
              (2**64 - 1, 999999999), (2**64 - 1, 0), (2**64 - 1, 500000000), (2**64 - 1, 499999999)]
    for _ in range(60):
        values.append((rng.choice([0, 0, 1, 7, 59, 3600, 2**32, 2**63]), rng.randrange(10**9)))
    for _ in range(20):
        values.append((0, rng.choice([5, 15, 25, 35, 45, 55]) * 10**rng.randrange(0, 8)))
    lines = []
    for secs, nanos in values:
        lines.append("{:?}\t%d\t%d\t%s" % (secs, nanos, expected(secs, nanos, None)))
        for p in (0, 1, 2, 3, 5, 9, 12):
            lines.append("{:.%d?}\t%d\t%d\t%s" % (p, secs, nanos, expected(secs, nanos, p)))
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main(sys.argv[1])
