#!/bin/sh
# Builds libzel.so and every test for the native architecture and, on x86_64,
# for AArch64 (cross-built, run under qemu-user inside a private binfmt_misc
# namespace), runs them with ctest and ends with one summary line. Between
# the two, the synchronisation, thread and environment-lock tests run again
# natively under ThreadSanitizer (it does not work under qemu-user, and qemu on x86_64 runs
# guest threads with x86's strong ordering, so only this catches a missing
# acquire or release). ZEL_CONFIGS=tsan runs only that one.
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZEL_BUILD_DIR:-$root/build}
jobs=${ZEL_JOBS:-$(nproc)}
native=$(uname -m)
configs=${ZEL_CONFIGS:-all}
status=0
passed=0
failed=0
# Optional for one configuration: the one target to build, ctest arguments.
build_target=""
ctest_args=""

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
  # shellcheck disable=SC2086
  if ! cmake --build "$dir" -j "$jobs" ${build_target:+--target $build_target}; then status=1; return; fi
  echo "== $name: test"
  log=$dir.ctest.log
  # shellcheck disable=SC2086
  ( cd "$dir" && "$@" ctest --output-on-failure -j "$jobs" $ctest_args ) 2>&1 | tee "$log"
  summary=$(grep -E 'tests passed, [0-9]+ tests failed out of' "$log" | tail -1)
  if [ -z "$summary" ]; then status=1; return; fi
  total=$(echo "$summary" | sed -E 's/.* out of ([0-9]+).*/\1/')
  nfail=$(echo "$summary" | sed -E 's/.*tests passed, ([0-9]+) tests failed.*/\1/')
  passed=$((passed + total - nfail)); failed=$((failed + nfail))
  [ "$nfail" = 0 ] || status=1
}

mkdir -p "$build"
[ "$configs" = tsan ] || run_config "$native" --
build_target="sync_tests thread_tests env_tests" ctest_args="-L sync|thread|env"
run_config tsan -DZEL_TSAN=ON --
build_target="" ctest_args=""
if [ "$configs" != tsan ] && [ "$native" = x86_64 ]; then
  run_config aarch64 "-DCMAKE_TOOLCHAIN_FILE=$root/cmake/aarch64-linux-gnu.cmake" -- "$root/tools/binfmt-ns"
fi
echo "summary: $passed passed, $failed failed"
exit $status
