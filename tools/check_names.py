#!/usr/bin/env python3
"""Link names and C++ names agree.

The objects given were compiled with ZEL_NAME_CHECK, which turns every
ZEL_LINK("<link name>") label into a section ".zel_link.<link name>" and
leaves the function its compiler-mangled C++ name (zel/base/core/types.hpp).
For each such function this compares the demangled C++ name with the module
path its label decodes to, element by element, and fails on any difference.

Rules beyond "the same elements" (docs/architecture.md, "The exported
interface"):
- a C++ element may carry a trailing "_" where the module path's element is
  a C++ keyword or a word that a C header or a GNU dialect defines as a macro
  (new_, register_, stdin_, unix_, linux_, thread_local_, ...);
- a trait implementation "<impl zel::fmt::Display for i32>::fmt" is the free
  function display_i32 in the namespace of the impl block (trait, type, and
  the method unless it is fmt, in snake case), or, for a method other than
  fmt, a member of the type ("Utf8Chunks::next");
- an inherent implementation on a primitive type, "<impl u8>::_fmt", is the
  free function fmt_u8 there (the method without its leading "_", the type);
- an element "{closure#N}" is the namespace closureN;
- an item local to a labelled function or static, "ThreadId::new::exhausted",
  is declared beside it in C++ ("ThreadId::exhausted"), as C++ has no
  functions inside functions;
- an instance of a generic function for one type, "float::f::<f64>", is
  the C++ overload "float_::f" (its parameter carries the type);
- the few names in LISTED, each with its reason.

  check_names.py [--objdump OBJDUMP] [--cxxfilt CXXFILT] [--sources DIR]
                 [--report] OBJECTS...

With --sources, every label written in the sources must belong to a function
that was compiled, or name a symbol that a .S file defines.
--report prints the differences but exits 0.
"""
import argparse
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from legacy_names import demangle, split_path  # noqa: E402

SECTION = ".zel_link."

CXX_KEYWORDS = {
    "alignas", "alignof", "and", "and_eq", "asm", "auto", "bitand", "bitor", "bool", "break",
    "case", "catch", "char", "char8_t", "char16_t", "char32_t", "class", "compl", "concept",
    "const", "consteval", "constexpr", "constinit", "const_cast", "continue", "co_await",
    "co_return", "co_yield", "decltype", "default", "delete", "do", "double", "dynamic_cast",
    "else", "enum", "explicit", "export", "extern", "false", "float", "for", "friend", "goto",
    "if", "inline", "int", "long", "mutable", "namespace", "new", "noexcept", "not", "not_eq",
    "nullptr", "operator", "or", "or_eq", "private", "protected", "public", "register",
    "reinterpret_cast", "requires", "return", "short", "signed", "sizeof", "static",
    "static_assert", "static_cast", "struct", "switch", "template", "this", "thread_local",
    "throw", "true", "try", "typedef", "typeid", "typename", "union", "unsigned", "using",
    "virtual", "void", "volatile", "wchar_t", "while", "xor", "xor_eq",
}
# Words that the C library's headers or GNU dialects define as macros.
MACRO_WORDS = {"unix", "linux", "stdin", "stdout", "stderr", "errno"}
RENAMED = CXX_KEYWORDS | MACRO_WORDS

# The few names C++ cannot spell as their path, and why.
LISTED = {
    # Waker and LocalWaker are one C++ template over their table.
    "zel::task::wake::Waker::from_fn_ptr::VTABLE": "zel::task::wake::WAKER_FROM_FN_PTR_VTABLE",
    "zel::task::wake::LocalWaker::from_fn_ptr::VTABLE": "zel::task::wake::LOCAL_WAKER_FROM_FN_PTR_VTABLE",
    # The whole-file helpers' inner halves: C++ cannot have a function and a
    # namespace of one name (fs::read and fs::read::inner).
    "zel::fs::read::inner": "zel::fs::read_inner",
    "zel::fs::read_to_string::inner": "zel::fs::read_to_string_inner",
    "zel::fs::write::inner": "zel::fs::write_inner",
}

IMPL = re.compile(r"^<impl (?P<trait>[A-Za-z0-9_:]+?)(?:<[^ ]*>)? for (?P<type>.+)>$")


def snake(name):
    """FromUtf8Error -> from_utf8_error, LowerHex -> lower_hex, i32 -> i32."""
    s = re.sub(r"(?<=[a-z0-9])(?=[A-Z])", "_", name)
    s = re.sub(r"(?<=[A-Z])(?=[A-Z][a-z])", "_", s)
    return s.lower()


def type_name(ty):
    """The C++ spelling of an implementing type in a function name: its last
    path element in snake case, with references, pointers and generic
    arguments dropped (&str -> str, zel::io::Error -> error)."""
    ty = ty.strip()
    ty = re.sub(r"^(&(mut )?|\*(const|mut) )+", "", ty)
    ty = re.sub(r"<.*>$", "", ty)
    ty = ty.strip("[]")
    return snake(split_path(ty)[-1])


def impl_names(element, method):
    """The C++ names of <impl ...>::method that agree, each a list of elements
    that replaces the impl element and the method."""
    m = IMPL.match(element)
    if m:
        trait, ty = snake(split_path(m.group("trait"))[-1]), type_name(m.group("type"))
        names = [[f"{trait}_{ty}" if method == "fmt" else f"{trait}_{ty}_{method}"]]
        if method != "fmt":
            names.append([split_path(m.group("type").strip())[-1], method])
        return names
    m = re.match(r"^<impl ([a-z0-9]+)>$", element)
    if m:
        return [[f"{method.lstrip('_')}_{m.group(1)}"]]
    return []


def strip_params(demangled):
    """zel::a::f(int, zel::Str) const -> zel::a::f; data names stay as they are."""
    s = demangled.strip()
    s = re.sub(r"(\s*(const|volatile|&&|&|noexcept))+$", "", s)
    if not s.endswith(")"):
        return s
    depth = 0
    for i in range(len(s) - 1, -1, -1):
        if s[i] == ")":
            depth += 1
        elif s[i] == "(":
            depth -= 1
            if depth == 0:
                return s[:i]
    return s


def cxx_elements(demangled):
    name = strip_params(demangled)
    name = re.sub(r"\[abi:[^\]]*\]", "", name)
    return split_path(name)


def normalise(elem):
    if elem.endswith("_") and elem[:-1] in RENAMED:
        return elem[:-1]
    return elem


def expected_cxx(path_elems):
    """The C++ element lists that agree with a module path (compared after
    normalise())."""
    out = [re.sub(r"^\{closure#([0-9]+)\}$", r"closure\1", e) for e in path_elems]
    # A generic function's instance for one type is an overload.
    if len(out) >= 2 and re.match(r"^<[A-Za-z0-9_]+>$", out[-1]):
        out = out[:-1]
    if len(out) >= 2 and out[-2].startswith("<impl "):
        return [out[:-2] + n for n in impl_names(out[-2], out[-1])]
    return [out]


def agrees(cxx, path_elems, items):
    """items: the module paths of all labelled functions and statics."""
    got = [normalise(e) for e in cxx if e != "(anonymous namespace)"]
    if got in expected_cxx(path_elems):
        return True
    # An item local to a labelled function or static sits beside it.
    for k in range(len(path_elems) - 2, 0, -1):
        if "::".join(path_elems[:k + 1]) in items:
            return agrees(cxx, path_elems[:k] + path_elems[k + 1:], items)
    return False


def labelled_symbols(objdump, objects):
    """(link name, mangled C++ name) of every labelled definition."""
    out = subprocess.run([objdump, "-t", "-w", *objects], check=True,
                         capture_output=True, text=True).stdout
    pairs = set()
    for line in out.splitlines():
        # value flags section<TAB>size [.hidden] name
        m = re.match(r"^[0-9a-f]+ (.{7}) (\S+)\t[0-9a-f]+\s+(?:\.hidden\s+|\.protected\s+)?(\S+)$", line)
        if not m:
            continue
        flags, section, name = m.groups()
        # Plain C names in a labelled section are aliases' targets.
        if not section.startswith(SECTION) or flags[6] in "df" or not name.startswith("_Z"):
            continue
        pairs.add((section[len(SECTION):], name))
    return pairs


def source_labels(root):
    """Labels written in C++ sources, and symbols defined in assembly files."""
    labels, asm = {}, set()
    label = re.compile(r'ZEL_LINK\(\s*((?:"[^"]*"\s*)+)\)')
    for dirpath, _, files in os.walk(root):
        for fn in files:
            path = os.path.join(dirpath, fn)
            if fn.endswith((".hpp", ".cpp")):
                with open(path, encoding="utf-8") as f:
                    text = f.read()
                for m in label.finditer(text):
                    line = text.count("\n", 0, m.start()) + 1
                    name = "".join(re.findall(r'"([^"]*)"', m.group(1)))
                    labels.setdefault(name, f"{os.path.relpath(path, root)}:{line}")
            elif fn.endswith((".S", ".inc")):
                with open(path, encoding="utf-8") as f:
                    text = f.read()
                # Labels, and the names that macros give them.
                asm.update(re.findall(r"^\s*([A-Za-z0-9_$.]+):", text, re.M))
                asm.update(re.findall(r"^#define\s+\w+\s+([A-Za-z0-9_$.]+)\s*$", text, re.M))
    return labels, asm


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--objdump", default="objdump")
    ap.add_argument("--cxxfilt", default="c++filt")
    ap.add_argument("--sources")
    ap.add_argument("--report", action="store_true")
    ap.add_argument("objects", nargs="+")
    a = ap.parse_args()

    pairs = sorted(labelled_symbols(a.objdump, a.objects))
    mangled = [cxx for _, cxx in pairs]
    out = subprocess.run([a.cxxfilt], input="\n".join(mangled) + "\n", check=True,
                         capture_output=True, text=True).stdout.splitlines()
    demangled = dict(zip(mangled, out))

    errors = []
    seen = {}
    items = {demangle(link) for link, _ in pairs}
    for link, cxx in pairs:
        path = demangle(link)
        if path is None:
            errors.append(f"{link}: not a link name ({demangled[cxx]})")
            continue
        if link in seen and seen[link] != cxx:
            errors.append(f"{link}: labels two functions ({demangled[seen[link]]}, {demangled[cxx]})")
        seen[link] = cxx
        if LISTED.get(path) == strip_params(demangled[cxx]):
            continue
        if not agrees(cxx_elements(demangled[cxx]), split_path(path), items):
            want = "::".join(e + "_" if e in RENAMED else e for e in expected_cxx(split_path(path))[0])
            errors.append(f"{path}: C++ name is {strip_params(demangled[cxx])}, want {want}")
    if a.sources:
        labels, asm = source_labels(a.sources)
        for link, where in sorted(labels.items(), key=lambda kv: kv[1]):
            if link not in seen and link not in asm:
                errors.append(f"{where}: {link} labels no compiled function")
    for e in errors:
        print(e)
    print(f"{len(seen)} labelled functions, {len(errors)} disagree")
    return 1 if errors and not a.report else 0


if __name__ == "__main__":
    sys.exit(main())
