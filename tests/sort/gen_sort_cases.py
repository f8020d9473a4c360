#!/usr/bin/env python3
"""Writes the sorting cases: one a line, "name n k0 .. k(n-1) | p0 .. p(n-1)",
the keys and the stable order Python's sorted(key=...) gives them (the
original indices of the elements in their sorted order)."""
import random
import sys

LENGTHS = [0, 1, 2, 3, 7, 8, 9, 15, 16, 17, 20, 21, 24, 31, 32, 33, 47, 48, 49,
           63, 64, 65, 100, 150, 257, 500, 1000, 4096, 4097, 10000]
LONG = [30000, 70000]


def patterns(n, rnd):
    yield "random", [rnd.randrange(1 << 32) for _ in range(n)]
    yield "dups4", [rnd.randrange(4) for _ in range(n)]
    yield "dupsqrt", [rnd.randrange(max(1, int(n ** 0.5))) for _ in range(n)]
    yield "sorted", list(range(n))
    yield "reversed", list(range(n, 0, -1))
    # Descending with equal neighbours: not one descending run.
    yield "desc_pairs", [(n - i) // 2 for i in range(n)]
    yield "organ_pipe", [min(i, n - i) for i in range(n)]
    yield "sawtooth", [i % 37 for i in range(n)]
    yield "equal", [7] * n
    runs = []
    while len(runs) < n:
        m = rnd.randrange(1, 200)
        part = sorted(rnd.randrange(1000) for _ in range(m))
        runs += part if rnd.randrange(2) else part[::-1]
    yield "runs", runs[:n]
    almost = list(range(n))
    for _ in range(max(1, n // 50)):
        if n >= 2:
            i, j = rnd.randrange(n), rnd.randrange(n)
            almost[i], almost[j] = almost[j], almost[i]
    yield "almost_sorted", almost


def main():
    rnd = random.Random(20261221)
    out = []
    for n in LENGTHS:
        for name, keys in patterns(n, rnd):
            out.append((name, keys))
    for n in LONG:
        for name, keys in patterns(n, rnd):
            if name in ("random", "dupsqrt", "runs", "desc_pairs"):
                out.append((name, keys))
    with open(sys.argv[1], "w") as f:
        for name, keys in out:
            perm = sorted(range(len(keys)), key=lambda i: keys[i])
            f.write(f"{name} {len(keys)} {' '.join(map(str, keys))} | {' '.join(map(str, perm))}\n")


if __name__ == "__main__":
    main()
