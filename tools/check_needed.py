#!/usr/bin/env python3
"""libzel.so needs only the C library and the shared unwinder (plus the
dynamic loader when TLS needs it): no C++ runtime."""
import argparse
import re
import subprocess
import sys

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
              if len(l.split()) >= 8 and l.split()[6] == "UND" and re.search(r"(GLIBCXX|CXXABI|__cxa_|_Zn|_Zd|St)", l.split()[7])})
cxx = [s for s in cxx if not s.startswith(("__cxa_atexit", "__cxa_finalize", "__cxa_thread_atexit_impl"))]
if cxx:
    print("C++ runtime symbols referenced:", " ".join(cxx))
sys.exit(1 if bad or missing or cxx else 0)
