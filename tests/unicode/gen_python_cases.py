#!/usr/bin/env python3
"""Writes Python's own case mappings (str.lower, str.upper, str.casefold of
one character) for every code point its unicodedata knows as assigned, so
the character database can be checked against a second implementation
where the data agree in version.

Lines: "v VERSION" (Python's Unicode version), "a FIRST LAST" (assigned
ranges, hex), "m KIND CODE OUT..." (hex) for every mapping that is not the
code point itself.
"""
import sys
import unicodedata


def main():
    out = ['v ' + unicodedata.unidata_version]
    assigned = [c for c in range(0x110000) if unicodedata.category(chr(c)) not in ('Cn', 'Cs')]
    i = 0
    while i < len(assigned):
        j = i
        while j + 1 < len(assigned) and assigned[j + 1] == assigned[j] + 1:
            j += 1
        out.append('a %X %X' % (assigned[i], assigned[j]))
        i = j + 1
    for kind, f in (('lower', str.lower), ('upper', str.upper), ('fold', str.casefold)):
        for c in assigned:
            m = f(chr(c))
            if m != chr(c):
                out.append('m %s %X %s' % (kind, c, ' '.join('%X' % ord(x) for x in m)))
    with open(sys.argv[1], 'w') as f:
        f.write('\n'.join(out) + '\n')


if __name__ == '__main__':
    main()
