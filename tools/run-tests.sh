#!/bin/sh
# Builds libzel.so and every test for the native architecture and, on x86_64,
# for AArch64 (cross-built, run under qemu-user inside a private binfmt_misc
# namespace), runs them with ctest and ends with one summary line.
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZEL_BUILD_DIR:-$root/build}
jobs=${ZEL_JOBS:-$(nproc)}
native=$(uname -m)
status=0
passed=0
failed=0

run_config() { # name, extra cmake args..., then ctest wrapper after --
  name=$1; shift
  args=""
  while [ $# -gt 0 ] && [ "$1" != -- ]; do args="$args $1"; shift; done
  [ "${1:-}" = -- ] && shift
  dir=$build/$name
  echo "== $name: configure and build"
  # shellcheck disable=SC2086
  if ! cmake -S "$root" -B "$dir" -G Ninja $args >"$dir.configure.log" 2>&1; then
    cat "$dir.configure.log"; status=1; return
  fi
  if ! cmake --build "$dir" -j "$jobs"; then status=1; return; fi
  echo "== $name: test"
  log=$dir.ctest.log
  ( cd "$dir" && "$@" ctest --output-on-failure -j "$jobs" ) 2>&1 | tee "$log"
  summary=$(grep -E 'tests passed, [0-9]+ tests failed out of' "$log" | tail -1)
  if [ -z "$summary" ]; then status=1; return; fi
  total=$(echo "$summary" | sed -E 's/.* out of ([0-9]+).*/\1/')
  nfail=$(echo "$summary" | sed -E 's/.*tests passed, ([0-9]+) tests failed.*/\1/')
  passed=$((passed + total - nfail)); failed=$((failed + nfail))
  [ "$nfail" = 0 ] || status=1
}

mkdir -p "$build"
run_config "$native" --
if [ "$native" = x86_64 ]; then
  run_config aarch64 "-DCMAKE_TOOLCHAIN_FILE=$root/cmake/aarch64-linux-gnu.cmake" -- "$root/tools/binfmt-ns"
fi
echo "summary: $passed passed, $failed failed"
exit $status
