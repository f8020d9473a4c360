#!/usr/bin/env python3
"""Writes which code points Python's repr() leaves unescaped, as a second
opinion on the escape decision of Debug text where the two rules agree.

Lines: "v VERSION" (Python's Unicode version), "a FIRST LAST" (ranges of
code points Python knows as assigned, hex), "p FIRST LAST" (ranges of those
that str.isprintable() accepts, hex).
"""
import sys
import unicodedata


def ranges(tag, codes):
    out = []
    i = 0
    while i < len(codes):
        j = i
        while j + 1 < len(codes) and codes[j + 1] == codes[j] + 1:
            j += 1
        out.append('%s %X %X' % (tag, codes[i], codes[j]))
        i = j + 1
    return out


def main():
    assigned = [c for c in range(0x110000) if unicodedata.category(chr(c)) not in ('Cn', 'Cs')]
    printable = [c for c in assigned if chr(c).isprintable()]
    out = ['v ' + unicodedata.unidata_version] + ranges('a', assigned) + ranges('p', printable)
    with open(sys.argv[1], 'w') as f:
        f.write('\n'.join(out) + '\n')


if __name__ == '__main__':
    main()
