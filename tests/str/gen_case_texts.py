#!/usr/bin/env python3
"""Writes texts with Python's whole-text str.lower, str.upper and
str.casefold (final sigma included), for checking the library's case
conversion of texts against a second implementation.

Lines: "v VERSION" (Python's Unicode version), "a FIRST LAST" (assigned
ranges, hex), "t IN|LOWER|UPPER|FOLD", each a space-separated list of hex
code points. The texts are drawn by a fixed seed, so the file is the same
on every build.
"""
import random
import sys
import unicodedata


def main():
    rng = random.Random(20261221)
    assigned = [c for c in range(0x110000) if unicodedata.category(chr(c)) not in ('Cn', 'Cs', 'Co')]
    out = ['v ' + unicodedata.unidata_version]
    i = 0
    while i < len(assigned):
        j = i
        while j + 1 < len(assigned) and assigned[j + 1] == assigned[j] + 1:
            j += 1
        out.append('a %X %X' % (assigned[i], assigned[j]))
        i = j + 1
    cased = [c for c in assigned if chr(c).lower() != chr(c) or chr(c).upper() != chr(c)]
    greek = list(range(0x391, 0x3AA)) + list(range(0x3B1, 0x3CA)) + [0x3A3] * 10 + [0x3C2]
    ignorable = [0x27, 0x2E, 0x3A, 0x5E, 0x60, 0xAD, 0x301, 0x308, 0x2019, 0x200D, 0x3A3]
    other = [0x20, 0x2C, 0x31, 0x2D, 0xA0, 0x3000]
    ascii_ = list(range(0x20, 0x7F))
    pools = [greek, ignorable, other, ascii_, cased, assigned]
    weights = [5, 3, 2, 4, 4, 1]
    texts = [[c] for c in greek + ignorable]
    for _ in range(20000):
        n = rng.choice((1, 2, 3, 5, 8, 17, 40))
        texts.append([rng.choice(rng.choices(pools, weights)[0]) for _ in range(n)])
    # Long ASCII runs before and after other text, across the 16-byte blocks.
    for _ in range(300):
        head = [rng.choice(ascii_) for _ in range(rng.randrange(0, 70))]
        mid = [rng.choice(rng.choices(pools, weights)[0]) for _ in range(rng.randrange(0, 4))]
        tail = [rng.choice(ascii_) for _ in range(rng.randrange(0, 70))]
        texts.append(head + mid + tail)
    for t in texts:
        s = ''.join(map(chr, t))
        out.append('t ' + '|'.join(' '.join('%X' % ord(x) for x in v)
                                   for v in (s, s.lower(), s.upper(), s.casefold())))
    with open(sys.argv[1], 'w') as f:
        f.write('\n'.join(out) + '\n')


if __name__ == '__main__':
    main()
