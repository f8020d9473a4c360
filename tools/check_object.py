#!/usr/bin/env python3
"""Checks of the built libzel.so as a whole:
- it needs only the C library and the shared unwinder (plus the dynamic
  loader when TLS needs it): no C++ runtime;
- it imports no C++ runtime symbol and no __cxa_atexit: no global has a
  destructor registered at start-up;
- it exports no C++ runtime or support name (operator new/delete, __cxa_*,
  the personality, the runtime's type information; tools/cxx_support.py),
  whatever abi/exports.txt says;
- its initialisation array holds exactly the toolchain's frame_dummy and
  the argument-saving constructor: no global needs dynamic initialisation;
- the thread-locals shared with programs are plain TLS symbols of their
  fixed sizes, and no C++ TLS wrapper or init function exists (every
  thread-local is constant-initialised and trivially destructible).
"""
import argparse
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cxx_support import exported_support  # noqa: E402

ALLOWED = {"libc.so.6", "libgcc_s.so.1", "ld-linux-x86-64.so.2", "ld-linux-aarch64.so.1"}
REQUIRED = {"libc.so.6", "libgcc_s.so.1"}

ap = argparse.ArgumentParser()
ap.add_argument("--readelf", default="readelf")
ap.add_argument("--lib", required=True)
a = ap.parse_args()
out = subprocess.run([a.readelf, "-d", "-W", a.lib], check=True, capture_output=True, text=True).stdout
needed = set(re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", out))
print("NEEDED:", " ".join(sorted(needed)))
bad = needed - ALLOWED
missing = REQUIRED - needed
if bad:
    print("not allowed:", " ".join(sorted(bad)))
if missing:
    print("missing:", " ".join(sorted(missing)))
syms = subprocess.run([a.readelf, "--dyn-syms", "-W", a.lib], check=True, capture_output=True, text=True).stdout
cxx = sorted({l.split()[7] for l in syms.splitlines()
              if len(l.split()) >= 8 and l.split()[6] == "UND"
              and re.match(r"(_Z|__cxa_|__gxx_|.*@(GLIBCXX|CXXABI))", l.split()[7])})
cxx = [s for s in cxx if not s.startswith(("__cxa_atexit", "__cxa_finalize", "__cxa_thread_atexit_impl"))]
if cxx:
    print("C++ runtime symbols referenced:", " ".join(cxx))
leaked = exported_support(syms)
for name, why in leaked:
    print(f"C++ support symbol exported: {name} ({why})")
atexit = [l.split()[7] for l in syms.splitlines()
          if len(l.split()) >= 8 and l.split()[6] == "UND" and l.split()[7].startswith("__cxa_atexit")]
if atexit:
    print("registers static destructors:", " ".join(atexit))
# The initialisation array: each entry, resolved through its relocation and
# the symbol table, must be a toolchain constructor or the argument saver.
ARG_SAVER = "_ZN3zel3sys4args4unix3imp15ARGV_INIT_ARRAY12init_wrapperE"
TOOLCHAIN_INIT = {"frame_dummy", "init_have_lse_atomics"}
sections = subprocess.run([a.readelf, "-SW", a.lib], check=True, capture_output=True, text=True).stdout
m = re.search(r"\.init_array\s+INIT_ARRAY\s+(\S+)\s+\S+\s+(\S+)", sections)
lo, size = (int(m.group(1), 16), int(m.group(2), 16)) if m else (0, 0)
relocs = subprocess.run([a.readelf, "-rW", a.lib], check=True, capture_output=True, text=True).stdout
targets = []
for line in relocs.splitlines():
    f = line.split()
    if len(f) >= 4 and f[2].endswith("_RELATIVE") and re.fullmatch(r"[0-9a-f]+", f[0]):
        if lo <= int(f[0], 16) < lo + size:
            targets.append(int(f[-1], 16))
symtab = subprocess.run([a.readelf, "-sW", a.lib], check=True, capture_output=True, text=True).stdout
names_at = {}
for line in symtab.splitlines():
    f = line.split()
    if len(f) >= 8 and f[3] == "FUNC":
        names_at.setdefault(int(f[1], 16), set()).add(f[7])
init_names = [names_at.get(t, {hex(t)}) for t in targets]
print("init_array:", "; ".join(",".join(sorted(n)) for n in init_names))
bad_init = len(targets) * 8 != size or not any(ARG_SAVER in n for n in init_names) or any(
    not (n & (TOOLCHAIN_INIT | {ARG_SAVER})) for n in init_names)
if bad_init:
    print("the initialisation array may hold only toolchain constructors and the argument saver")
TLS_SIZES = {
    "_ZN3zel6thread7current7CURRENTE": 8,
    "_ZN3zel6thread7current2id2IDE": 8,
    "_ZN3zel6thread9spawnhook11SPAWN_HOOKSE": 16,
}
tls_seen = {}
for line in syms.splitlines():
    f = line.split()
    if len(f) >= 8 and f[3] == "TLS" and f[6] != "UND":
        tls_seen[f[7]] = int(f[2], 0)
bad_tls = [f"{n} (size {tls_seen.get(n)}, want {w})" for n, w in TLS_SIZES.items() if tls_seen.get(n) != w]
bad_tls += [f"{n} (not a shared thread-local)" for n in tls_seen if n not in TLS_SIZES]
wrappers = sorted({l.split()[7] for l in symtab.splitlines() if len(l.split()) >= 8
                   and re.match(r"_ZT[WH]", l.split()[7])})
print("exported TLS:", " ".join(f"{n}={s}" for n, s in sorted(tls_seen.items())))
if bad_tls:
    print("thread-locals of the wrong shape:", "; ".join(bad_tls))
if wrappers:
    print("C++ TLS wrapper or init functions:", " ".join(wrappers))
sys.exit(1 if bad or missing or cxx or leaked or atexit or bad_init or bad_tls or wrappers else 0)
