#!/usr/bin/env python3
"""The object checks must fail on a library that exports C++ support names:
the name rules on a table of names and of fabricated readelf lines, then
check_object.py on a shared object that really exports operator new, and
check_exports.py on an export list that names it."""
import argparse
import os
import subprocess
import sys
import tempfile

ap = argparse.ArgumentParser()
ap.add_argument("--tools", required=True)
ap.add_argument("--readelf", default="readelf")
ap.add_argument("--leaky", required=True, help="a shared object that exports operator new")
ap.add_argument("--lib", required=True, help="libzel.so")
ap.add_argument("--exports", required=True)
a = ap.parse_args()
sys.path.insert(0, a.tools)
from cxx_support import exported_support, support_family  # noqa: E402

failures = []


def expect(what, got, want):
    if got != want:
        failures.append(f"{what}: got {got!r}, want {want!r}")


NAMES = [
    ("_Znwm", "operator new/delete"),
    ("_ZnamSt11align_val_t", "operator new/delete"),
    ("_ZdlPvmSt11align_val_t", "operator new/delete"),
    ("_ZnwmRKSt9nothrow_t", "operator new/delete"),
    ("__cxa_guard_acquire", "C++ ABI support"),
    ("__cxa_pure_virtual", "C++ ABI support"),
    ("__cxa_throw@CXXABI_1.3", "C++ ABI support"),
    ("__gxx_personality_v0", "C++ personality routine"),
    ("__dynamic_cast", "C++ ABI support"),
    ("_ZTISt9bad_alloc", "C++ runtime type information"),
    ("_ZTSSt9bad_alloc", "C++ runtime type information"),
    ("_ZTVN10__cxxabiv117__class_type_infoE", "C++ runtime type information"),
    ("_ZTIi", "C++ runtime type information"),
    ("_ZSt9terminatev", "C++ runtime function or object"),
    ("_ZNSt9exceptionD2Ev", "C++ runtime function or object"),
    ("_ZNKSt9bad_alloc4whatEv", "C++ runtime function or object"),
    ("_ZN10__cxxabiv119__terminate_handlerE", "C++ runtime function or object"),
    ("_Unwind_RaiseException", "unwinder entry point"),
    # The library's own names.
    ("_ZN3zel2rt19lang_start_internalE", None),
    ("_ZN7__ovelc12__ovel_allocE", None),
    ("_ZN3zel3fmt3num51_$LT$impl$u20$zel..fmt..Display$u20$for$u20$i32$GT$3fmtE", None),
    ("_ZTVN3zel2io5ErrorE", None),
    ("ovel_eh_personality", None),
    ("__ovel_start_panic", None),
]
for name, family in NAMES:
    expect(f"family of {name}", support_family(name), family)

# readelf --dyn-syms -W lines: only defined symbols that other objects can
# bind to count.
DYN_SYMS = """
Symbol table '.dynsym' contains 9 entries:
   Num:    Value          Size Type    Bind   Vis      Ndx Name
     0: 0000000000000000     0 NOTYPE  LOCAL  DEFAULT  UND
     1: 0000000000000000     0 FUNC    GLOBAL DEFAULT  UND _Znwm@GLIBCXX_3.4 (2)
     2: 0000000000001100    54 FUNC    GLOBAL DEFAULT   12 _ZdlPv
     3: 0000000000001140    54 FUNC    WEAK   DEFAULT   12 _Znam@@ZEL_1
     4: 0000000000001180    20 FUNC    GLOBAL PROTECTED 12 __cxa_guard_release
     5: 00000000000011a0    20 FUNC    GLOBAL HIDDEN   12 __cxa_guard_abort
     6: 00000000000011c0    20 FUNC    LOCAL  DEFAULT  12 _ZnwmSt11align_val_t
     7: 00000000000011e0    20 FUNC    GLOBAL DEFAULT  12 _ZN3zel7process4exitE
     8: 0000000000004000    16 OBJECT  UNIQUE DEFAULT  22 _ZTISt9bad_alloc
"""
expect("exported support names", exported_support(DYN_SYMS), [
    ("_ZTISt9bad_alloc", "C++ runtime type information"),
    ("_ZdlPv", "operator new/delete"),
    ("_Znam", "operator new/delete"),
    ("__cxa_guard_release", "C++ ABI support"),
])


def run(args):
    p = subprocess.run([sys.executable] + args, capture_output=True, text=True)
    return p.returncode, p.stdout + p.stderr


# A real shared object exporting operator new: the object check fails and
# names each name.
rc, out = run([os.path.join(a.tools, "check_object.py"), "--readelf", a.readelf, "--lib", a.leaky])
expect("check_object.py exit status on the leaky object", rc, 1)
for line in ["C++ support symbol exported: _Znwm (operator new/delete)",
             "C++ support symbol exported: _ZdlPv (operator new/delete)",
             "C++ support symbol exported: _ZdlPvm (operator new/delete)",
             "C++ support symbol exported: __cxa_pure_virtual (C++ ABI support)"]:
    if line not in out.splitlines():
        failures.append(f"check_object.py did not report {line!r}; it said:\n{out}")

# The library's own list with operator new added: the export check refuses
# the line itself.
with open(a.exports) as f:
    listed = f.read()
with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as t:
    t.write(listed + "\n_Znwm _Znwm\n")
    extended = t.name
try:
    rc, out = run([os.path.join(a.tools, "check_exports.py"), "--readelf", a.readelf,
                   "--exports", extended, "--lib", a.lib])
finally:
    os.unlink(extended)
expect("check_exports.py exit status with operator new listed", rc, 1)
if not any(l.endswith("_Znwm (operator new/delete) stays private to the library") for l in out.splitlines()):
    failures.append(f"check_exports.py did not refuse the listed operator new; it said:\n{out}")

for f in failures:
    print(f)
print(f"{len(failures)} failures")
sys.exit(1 if failures else 0)
