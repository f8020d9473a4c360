"""Names of the C++ runtime and its support that libzel.so must never export.

The library defines operator new/delete, the static-initialisation guards and
__cxa_pure_virtual for itself and binds the personality name to its own
routine; exported, any of them would take the place of the C++ runtime's in
a C++ program that links the library first. The same holds for the type
information of the runtime's classes, for std:: functions and for the
unwinder's entry points (the one unwinder is libgcc_s).
"""
import re

# One pattern per family, with what it is, so a failure names the reason.
FAMILIES = [
    (r"_Z[nd]", "operator new/delete"),
    (r"__cxa_", "C++ ABI support"),
    (r"__gxx_personality", "C++ personality routine"),
    (r"__dynamic_cast$", "C++ ABI support"),
    # Type information, names, vtables and VTTs of anything but the
    # library's own types: the runtime's classes and the fundamental types.
    (r"_ZT[ISVT](?!N3zel)", "C++ runtime type information"),
    (r"_ZN?K?(St|10__cxxabiv1|9__gnu_cxx)", "C++ runtime function or object"),
    (r"_ZSt", "C++ runtime function or object"),
    (r"_Unwind_", "unwinder entry point"),
]
_COMPILED = [(re.compile(p), why) for p, why in FAMILIES]


def support_family(name):
    """The family a symbol name belongs to, or None for an ordinary name."""
    base = name.split("@")[0]
    for pattern, why in _COMPILED:
        if pattern.match(base):
            return why
    return None


def exported_support(dyn_syms):
    """The (name, family) pairs that `readelf --dyn-syms -W` output shows
    defined and visible to other objects (GLOBAL or WEAK, not hidden)."""
    found = []
    for line in dyn_syms.splitlines():
        f = line.split()
        # Num: Value Size Type Bind Vis Ndx Name
        if len(f) < 8 or not f[0].endswith(":"):
            continue
        bind, vis, ndx, name = f[4], f[5], f[6], f[7]
        if ndx == "UND" or bind not in ("GLOBAL", "WEAK", "UNIQUE") or vis in ("HIDDEN", "INTERNAL"):
            continue
        why = support_family(name)
        if why:
            found.append((name.split("@")[0], why))
    return sorted(set(found))
