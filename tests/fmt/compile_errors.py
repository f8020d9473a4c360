#!/usr/bin/env python3
"""Malformed format strings, missing traits and unused arguments must not
compile, and the diagnostic must name the problem. Each case is compiled
with -fsyntax-only; a control case that must compile guards the setup."""
import argparse
import os
import subprocess
import sys
import tempfile

PRELUDE = '#include "zel/alloc_layer/fmt/format.hpp"\nstruct NoTraits {};\nvoid f() {\n'
CASES = [
    # (body, diagnostic that must appear; None: must compile)
    ('(void)zel::format<"{} {:x?} {:>8} {0}">(zel::Str("a"), true, zel::Str("b"));', None),
    ('(void)zel::format<"a } b">();', "format_string_has_unmatched_close_brace"),
    ('(void)zel::format<"a { b">(zel::Str("x"));', "format_string_has_invalid_placeholder"),
    ('(void)zel::format<"{">();', "format_string_has_unterminated_placeholder"),
    ('(void)zel::format<"{:q}">(zel::Str("x"));', "format_string_has_unknown_format_trait"),
    ('(void)zel::format<"{1}">(zel::Str("x"));', "format_string_refers_to_missing_argument"),
    ('(void)zel::format<"{}">(zel::Str("x"), zel::Str("y"));', "format_string_leaves_an_argument_unused"),
    ('(void)zel::format<"{}">(NoTraits{});', "format_argument_lacks_the_requested_trait"),
    ('(void)zel::format<"{:x}">(NoTraits{});', "format_argument_lacks_the_requested_trait"),
    ('(void)zel::format<"{:.*}">(zel::Str("p"), zel::Str("x"));', "format_count_argument_is_not_an_integer"),
    ('(void)zel::format<"{:70000}">(zel::Str("x"));', "format_width_or_precision_above_65535"),
    ('(void)zel::format<"\\xff{}">(zel::Str("x"));', "format_string_is_not_utf8"),
    ('(void)zel::format<"{:.}">(zel::Str("x"));', "format_string_has_invalid_placeholder"),
]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cxx", required=True)
    ap.add_argument("--root", required=True)
    a = ap.parse_args()
    failures = 0
    with tempfile.TemporaryDirectory() as d:
        for n, (body, want) in enumerate(CASES):
            src = os.path.join(d, f"case{n}.cpp")
            with open(src, "w") as f:
                f.write(PRELUDE + "    " + body + "\n}\n")
            r = subprocess.run([a.cxx, "-std=c++20", "-fsyntax-only", "-I", a.root, src],
                               capture_output=True, text=True)
            if want is None:
                ok = r.returncode == 0
            else:
                ok = r.returncode != 0 and want in r.stderr
            if not ok:
                failures += 1
                print(f"FAIL: {body}\n  wanted {'success' if want is None else want}; got rc={r.returncode}")
                print("\n".join(r.stderr.splitlines()[:15]))
            else:
                print(f"ok: {body}")
    print(f"{len(CASES) - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
