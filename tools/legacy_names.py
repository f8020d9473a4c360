#!/usr/bin/env python3
"""Ovel link names in the legacy "_ZN" scheme, without a hash element.

  legacy_names.py mangle 'zel::rt::lang_start_internal'
  legacy_names.py demangle _ZN3zel2rt19lang_start_internalE

Path elements are separated by "::" outside angle brackets; an element such
as "<impl zel::fmt::Display for i32>" is escaped with the scheme's "$..$"
escapes ("..", "$LT$", "$GT$", "$u20$", ...).
"""
import re
import sys

ESCAPES = {"@": "$SP$", "*": "$BP$", "&": "$RF$", "<": "$LT$", ">": "$GT$",
           "(": "$LP$", ")": "$RP$", ",": "$C$"}
UNESCAPES = {v[1:-1]: k for k, v in ESCAPES.items()}


def split_path(path):
    parts, depth, cur, i = [], 0, "", 0
    while i < len(path):
        c = path[i]
        if c == "<":
            depth += 1
        elif c == ">":
            depth -= 1
        if depth == 0 and path.startswith("::", i):
            parts.append(cur)
            cur = ""
            i += 2
            continue
        cur += c
        i += 1
    parts.append(cur)
    return parts


def escape_element(elem):
    out = ""
    i = 0
    while i < len(elem):
        c = elem[i]
        if elem.startswith("::", i):
            out += ".."
            i += 2
            continue
        if c in ESCAPES:
            out += ESCAPES[c]
        elif c == " ":
            out += "$u20$"
        elif re.match(r"[A-Za-z0-9_.]", c):
            out += c
        else:
            out += "$u%x$" % ord(c)
        i += 1
    # An element may not start with "$": the scheme prefixes such with "_".
    if out.startswith("$"):
        out = "_" + out
    return out


def mangle(path):
    if "::" not in path:
        return path  # a plain C symbol
    return "_ZN" + "".join("%d%s" % (len(e), e) for e in map(escape_element, split_path(path))) + "E"


def demangle_element(elem):
    if elem.startswith("_$"):
        elem = elem[1:]
    out, i = "", 0
    while i < len(elem):
        if elem.startswith("..", i):
            out += "::"
            i += 2
        elif elem[i] == "$":
            j = elem.find("$", i + 1)
            if j < 0:
                return out + elem[i:]
            code = elem[i + 1:j]
            if code in UNESCAPES:
                out += UNESCAPES[code]
            elif re.fullmatch(r"u[0-9a-f]+", code):
                out += chr(int(code[1:], 16))
            else:
                return out + elem[i:]
            i = j + 1
        else:
            out += elem[i]
            i += 1
    return out


def demangle(name):
    """Returns the module path of a link name, or None when it is not one."""
    if not name.startswith("_ZN"):
        return name if re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", name) else None
    s, i, elems = name[3:], 0, []
    while True:
        if i >= len(s):
            return None
        if s[i] == "E":
            return "::".join(elems) if i == len(s) - 1 else None
        m = re.match(r"[0-9]+", s[i:])
        if not m:
            return None
        n = int(m.group(0))
        i += len(m.group(0))
        if i + n > len(s):
            return None
        elems.append(demangle_element(s[i:i + n]))
        i += n


if __name__ == "__main__":
    op, *args = sys.argv[1:]
    for a in args:
        print(mangle(a) if op == "mangle" else demangle(a))
