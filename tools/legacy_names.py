#!/usr/bin/env python3
"""Ovel link names in the legacy "_ZN" scheme, without a hash element.

  legacy_names.py mangle 'zel::rt::lang_start_internal'
  legacy_names.py demangle _ZN3zel2rt19lang_start_internalE
  legacy_names.py where 'zel::io::error::Error::from_raw_os_error'
  legacy_names.py where --all    (every label the rule does not place)

"where" answers by the rule of docs/architecture.md: the module path's
elements name the folders, then the file, under one of the layers; the C++
namespace is the module path (keywords and macro words with a trailing
"_"); the C++ name follows tools/check_names.py. It also shows where the
label is written.

Path elements are separated by "::" outside angle brackets; an element such
as "<impl zel::fmt::Display for i32>" is escaped with the scheme's "$..$"
escapes ("..", "$LT$", "$GT$", "$u20$", ...).
"""
import os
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


LAYERS = ("base", "alloc_layer", "system", "unwind")
UNWIND_PREFIXES = (("sys", "personality"), ("panic_unwind", "imp"), ("unwind",))


def source_root():
    return os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "zel")


def place(path, root):
    """[(folder, file stem, module elements)] of every layer that holds the
    module of `path` by the rule."""
    elems = split_path(path)
    if elems[0] == "zel":
        elems = elems[1:]
    found = []
    for layer in LAYERS:
        folder, i = os.path.join(root, layer), 0
        if layer == "unwind":
            # The unwinder's folder holds three module trees.
            prefix = next((p for p in UNWIND_PREFIXES if elems[:len(p)] == list(p)), None)
            if prefix is None:
                continue
            i = len(prefix)
        while i < len(elems) - 1 and os.path.isdir(os.path.join(folder, elems[i])):
            folder = os.path.join(folder, elems[i])
            i += 1
        # The file: the next module element, else the first item named in
        # snake case, else the folder's own file.
        candidates = []
        if i < len(elems) - 1:
            candidates.append((elems[i], i + 1))
        if i < len(elems):
            candidates.append((snake(re.sub(r"^<impl .* for (.*)>$", r"\1", elems[i]).split("::")[-1]), i))
        if i > 0:
            candidates.append((os.path.basename(folder), i))
        for stem, n in candidates:
            exts = [e for e in ("hpp", "cpp") if os.path.exists(os.path.join(folder, f"{stem}.{e}"))]
            if exts:
                found.append((os.path.relpath(folder, os.path.dirname(root)), stem, elems[:n], exts))
                break
    return found


def snake(name):
    s = re.sub(r"(?<=[a-z0-9])(?=[A-Z])", "_", name)
    return re.sub(r"(?<=[A-Z])(?=[A-Z][a-z])", "_", s).lower()


def labels(root):
    """link name -> [file:line] of every ZEL_LINK label in the sources."""
    out = {}
    label = re.compile(r'ZEL_LINK\(\s*((?:"[^"]*"\s*)+)\)')
    for dirpath, _, files in os.walk(root):
        for fn in sorted(files):
            if not fn.endswith((".hpp", ".cpp")):
                continue
            p = os.path.join(dirpath, fn)
            with open(p, encoding="utf-8") as f:
                text = f.read()
            for m in label.finditer(text):
                name = "".join(re.findall(r'"([^"]*)"', m.group(1)))
                where = "%s:%d" % (os.path.relpath(p, os.path.dirname(root)), text.count("\n", 0, m.start()) + 1)
                out.setdefault(name, []).append(where)
    return out


def where(path, root, all_labels):
    from check_names import expected_cxx, RENAMED  # noqa: E402
    lines = []
    places = place(path, root)
    for folder, stem, module, exts in places:
        ns = "::".join(["zel"] + [e + "_" if e in RENAMED else e for e in module])
        lines.append(f"{folder}/{stem}.{','.join(exts)}  namespace {ns}")
    if not places:
        lines.append("not placed by the rule (see the exceptions in docs/architecture.md)")
    cxx = expected_cxx(split_path(path))[0]
    lines.append("C++ name " + "::".join(e + "_" if e in RENAMED else e for e in cxx))
    for w in all_labels.get(mangle(path), []):
        lines.append("labelled at " + w)
    return lines


if __name__ == "__main__":
    op, *args = sys.argv[1:]
    if op == "where":
        root = source_root()
        all_labels = labels(root)
        if args == ["--all"]:
            for name, ws in sorted(all_labels.items()):
                path = demangle(name)
                places = place(path, root)
                files = {f"{folder}/{stem}" for folder, stem, _, _ in places}
                if not any(w.rsplit(".", 1)[0] in files for w in ws):
                    print(f"{path}: rule gives {sorted(files) or 'nothing'}, labelled at {', '.join(ws)}")
        for a in args if args != ["--all"] else []:
            print("\n".join(where(a, root, all_labels)))
    else:
        for a in args:
            print(mangle(a) if op == "mangle" else demangle(a))
