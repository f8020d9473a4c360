#!/usr/bin/env python3
"""Writes the code points that Python's str.isspace accepts, in hex, one a line."""
import sys

with open(sys.argv[1], "w") as f:
    for c in range(0x110000):
        if chr(c).isspace():
            f.write("%x\n" % c)
