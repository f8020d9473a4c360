#!/usr/bin/env python3
"""Integer formatting cases with Python as the oracle.

Writes, into the output directory, one C++ source per integer type holding
groups of (value, expected text), one group per format string, and the
header int_cases.hpp that lists them. The test formats every value through
the compile-time front end and by a direct call with the options word
computed here, and compares both with Python's text.

Python's format differs from the library in three places, handled here:
an explicit alignment does not override "0" (such requests are not generated),
"#X" gives "0X" (the prefix is lowered), and negative numbers in a radix get
a sign (the bit pattern, value & mask, is formatted instead). Scientific
notation uses decimal.Decimal, rounding half to even, with the "+" of its
exponent removed.
"""
import decimal
import os
import random
import re
import sys

decimal.getcontext().prec = 200
decimal.getcontext().rounding = decimal.ROUND_HALF_EVEN

# (C++ type, identifier, bits, signed, exported name suffix)
TYPES = [
    ("zel::u8", "u8", 8, False), ("zel::i8", "i8", 8, True),
    ("zel::u16", "u16", 16, False), ("zel::i16", "i16", 16, True),
    ("zel::u32", "u32", 32, False), ("zel::i32", "i32", 32, True),
    ("zel::u64", "u64", 64, False), ("zel::i64", "i64", 64, True),
    ("unsigned long long", "ull", 64, False), ("long long", "ll", 64, True),
    ("zel::u128", "u128", 128, False), ("zel::i128", "i128", 128, True),
]

TRAITS = {"": "Display", "?": "Debug", "x?": "Debug", "X?": "Debug", "x": "LowerHex", "X": "UpperHex",
          "b": "Binary", "o": "Octal", "e": "LowerExp", "E": "UpperExp"}


class Request:
    """One placeholder, built from its parts so both the format string and
    the options word follow from the same values."""

    def __init__(self, fill=None, align=None, sign="", alt=False, zero=False, width=None, prec=None, ty=""):
        self.fill, self.align, self.sign, self.alt, self.zero = fill, align, sign, alt, zero
        self.width, self.prec, self.ty = width, prec, ty
        # The one combination where Python's answer differs by rule.
        assert not (zero and align), "Python lets an explicit alignment override 0"

    def text(self):
        s = ""
        if self.align:
            s += (self.fill or "") + self.align
        s += self.sign + ("#" if self.alt else "") + ("0" if self.zero else "")
        if self.width is not None:
            s += str(self.width)
        if self.prec is not None:
            s += "." + str(self.prec)
        s += self.ty
        return "{:" + s + "}" if s else "{}"

    def options(self):
        flags = ord(self.fill) if self.fill else 0x20
        flags |= (1 << 21) if self.sign == "+" else 0
        flags |= (1 << 23) if self.alt else 0
        flags |= (1 << 24) if self.zero else 0
        flags |= (1 << 25) if self.ty == "x?" else 0
        flags |= (1 << 26) if self.ty == "X?" else 0
        flags |= (1 << 27) if self.width is not None else 0
        flags |= (1 << 28) if self.prec is not None else 0
        flags |= {"<": 0, ">": 1, "^": 2, None: 3}[self.align] << 29
        return flags, self.width or 0, self.prec or 0

    def python(self, v, bits):
        """The expected text by Python."""
        align = (self.fill or "") + self.align if self.align else ""
        head = align + self.sign + ("#" if self.alt else "") + ("0" if self.zero else "")
        ty = self.ty
        if ty in ("x?", "X?"):
            ty = ty[0]
        if ty in ("", "?"):
            return format(v, head + (str(self.width) if self.width is not None else "") + "d")
        if ty in "xXbo":
            out = format(v & ((1 << bits) - 1), head + (str(self.width) if self.width is not None else "") + ty)
            return out.replace("0X", "0x", 1) if ty == "X" and self.alt else out
        # Scientific notation. Decimal writes "e+3" where the library writes
        # "e3": ask for one more column of width, then drop the "+".
        d = decimal.Decimal(v)
        if self.prec is None:
            d = d.normalize()
        elif v == 0:
            # Decimal's zero keeps its own exponent: 0 with 2 fraction
            # digits is "0.00e+2" unless the zero is written as 0E-2.
            d = decimal.Decimal("0E-%d" % self.prec)
        width = str(self.width + 1) if self.width is not None else ""
        prec = "." + str(self.prec) if self.prec is not None else ""
        out = format(d, head + width + prec + ty)
        return re.sub(r"([eE])\+", r"\1", out)


def core_specs():
    requests = [Request(), Request(ty="?"), Request(ty="x"), Request(ty="X"), Request(ty="b"), Request(ty="o"),
             Request(ty="x?"), Request(ty="X?"), Request(alt=True, ty="x"), Request(alt=True, ty="X"),
             Request(alt=True, ty="b"), Request(alt=True, ty="o"), Request(ty="e"), Request(ty="E")]
    # 0..6 reach 10^38..10^32 as the divisor for the largest 128-bit values.
    requests += [Request(prec=p, ty="e") for p in (0, 1, 2, 3, 4, 5, 6, 10, 19, 20, 38, 40)]
    requests += [Request(prec=2, ty="E")]
    return requests


def option_specs():
    return [
        Request(sign="+"), Request(width=1), Request(width=8), Request(align="<", width=8), Request(align="^", width=8),
        Request(align=">", width=8), Request(fill="*", align="^", width=9), Request(fill="\u2192", align="<", width=7),
        Request(zero=True, width=8), Request(sign="+", zero=True, width=8), Request(alt=True), Request(width=45),
        Request(sign="+", align="^", width=12),
        Request(sign="+", ty="?"), Request(width=8, ty="?"), Request(zero=True, width=8, ty="?"),
        Request(alt=True, ty="x?"), Request(alt=True, ty="X?"), Request(alt=True, zero=True, width=10, ty="x?"),
        Request(align=">", width=10, ty="X?"),
        Request(alt=True, zero=True, width=10, ty="x"), Request(zero=True, width=10, ty="b"), Request(sign="+", ty="x"),
        Request(align="<", width=6, ty="x"), Request(align="^", width=7, ty="o"), Request(fill="#", align=">", width=12, ty="X"),
        Request(sign="+", alt=True, zero=True, width=6, ty="x"), Request(fill="-", align="^", width=40, alt=True, ty="b"),
        Request(alt=True, width=5, ty="o"),
        Request(width=12, ty="e"), Request(align="<", width=12, prec=3, ty="e"), Request(zero=True, width=12, prec=3, ty="e"),
        Request(sign="+", prec=2, ty="e"), Request(sign="+", zero=True, width=15, prec=4, ty="e"),
        Request(align="^", width=14, ty="e"), Request(fill="*", align=">", width=20, prec=25, ty="E"),
        Request(zero=True, width=30, prec=20, ty="e"), Request(sign="+", width=6, prec=0, ty="E"),
    ]


def values(bits, signed, rng, full):
    lo, hi = (-(1 << (bits - 1)), (1 << (bits - 1)) - 1) if signed else (0, (1 << bits) - 1)
    pos = set()  # also taken negated for signed types
    vs = {0, 1, 2, 7, 9, 10, 11, 15, 25, 95, 99, 100, 101, 127, 128, 255, 256, 999, 1000, 1001, 1200, 1245, 1255,
          9999, 10000, 10001, 65535, 99999999, 100000000, 9999999, 10000000, lo, hi, lo + 1, hi - 1}
    if full:
        for k in range(40):
            p = 10 ** k
            vs |= {p - 1, p, p + 1, 5 * p}
        for k in range(bits + 1):
            pos |= {(1 << k) - 1, 1 << k}
        for _ in range(16):
            vs.add(rng.randint(lo, hi))
            vs.add(rng.randint(0, 1 << rng.randint(1, bits)))
        # Ties and near-ties where 128-bit rounding divides by 10^32..10^38.
        e38 = 10 ** 38
        for p in range(7):
            unit = 10 ** (38 - p)
            vs |= {e38 + unit // 2, e38 + 3 * unit // 2, e38 + unit // 2 + 1, e38 + unit // 2 - 1,
                   25 * 10 ** 37, 15 * 10 ** 37, 3 * e38 + unit // 2}
    else:
        vs |= {10 ** 16, 10 ** 16 - 1, 10 ** 19, 10 ** 32 + 7, 10 ** 38, 5, 42}
        for _ in range(4):
            vs.add(rng.randint(lo, hi))
    out = {v for v in pos if lo <= v <= hi}
    for v in vs:
        for s in ((v, -v) if signed else (v,)):
            if lo <= s <= hi:
                out.add(s)
    return sorted(out)


def cpp_str(s):
    out = '"'
    for b in s.encode("utf-8"):
        c = chr(b)
        if c == '"' or c == "\\":
            out += "\\" + c
        elif 0x20 <= b < 0x7F:
            out += c
        else:
            out += "\\%03o" % b
    return out + '"'


def main():
    out_dir = sys.argv[1]
    os.makedirs(out_dir, exist_ok=True)
    rng = random.Random(20240611)
    sets = []
    for cpp, ident, bits, signed in TYPES:
        groups = []
        # The C++-only spellings (long long) need fewer cases: same code.
        kinds = [(core_specs(), values(bits, signed, rng, ident not in ("ll", "ull")))]
        kinds.append((option_specs(), values(bits, signed, rng, False)))
        for requests, vals in kinds:
            for request in requests:
                rows = []
                for v in vals:
                    pattern = v & ((1 << bits) - 1)
                    rows.append("{0x%xull, 0x%xull, %s}" % (pattern >> 64, pattern & ((1 << 64) - 1),
                                                           cpp_str(request.python(v, bits))))
                groups.append((request, rows))
        lines = ["// Generated by gen_int_cases.py: do not edit.", '#include "int_table.hpp"', "",
                 "namespace int_table {", ""]
        for i, (request, rows) in enumerate(groups):
            lines.append("static const Case %s_%d[] = {\n    %s};" % (ident, i, ",\n    ".join(rows)))
        lines.append("")
        lines.append("static const Group %s_GROUPS[] = {" % ident.upper())
        for i, (request, rows) in enumerate(groups):
            flags, width, prec = request.options()
            trait = TRAITS[request.ty]
            lines.append("    group<%s, %s, zel::fmt::%s>(%s_%d, 0x%08xu, %d, %d)," %
                         (cpp, cpp_str(request.text()), trait, ident, i, flags, width, prec))
        lines.append("};")
        lines.append('extern const GroupSet SET_%s{"%s", %s_GROUPS, sizeof %s_GROUPS / sizeof %s_GROUPS[0]};' %
                     (ident.upper(), ident, ident.upper(), ident.upper(), ident.upper()))
        lines.append("")
        lines.append("}  // namespace int_table")
        with open(os.path.join(out_dir, "int_cases_%s.cpp" % ident), "w", encoding="utf-8") as f:
            f.write("\n".join(lines) + "\n")
        sets.append(ident.upper())
    header = ["// Generated by gen_int_cases.py: do not edit.", "#pragma once", '#include "int_table.hpp"', "",
              "namespace int_table {"]
    header += ["extern const GroupSet SET_%s;" % s for s in sets]
    header.append("inline const GroupSet* const ALL_SETS[] = {%s};" % ", ".join("&SET_" + s for s in sets))
    header.append("}  // namespace int_table")
    with open(os.path.join(out_dir, "int_cases.hpp"), "w", encoding="utf-8") as f:
        f.write("\n".join(header) + "\n")


if __name__ == "__main__":
    main()
