#!/bin/sh
# Makes sure the Debian packages the build and the tests need are installed.
# As root it installs what is missing; otherwise it prints the exact command.
# Usage: tools/deps.sh demo|test|bench|fuzz
set -eu
pkgs="cmake ninja-build g++ make python3 binutils"
if [ "${1:-test}" = bench ]; then
  # The benchmarks and the peers they are measured against.
  pkgs="$pkgs libbenchmark-dev pkg-config libfmt-dev libsimdjson-dev libunistring-dev libabsl-dev libicu-dev libboost1.81-dev libfast-float-dev"
fi
if [ "${1:-test}" = fuzz ]; then
  # libFuzzer and the sanitizers; clang 16 for the C++20 the headers use.
  pkgs="$pkgs clang-16 libclang-rt-16-dev googletest"
fi
if [ "${1:-test}" = test ]; then
  # clang 16 for the header checks (older clang lacks the C++20 they use).
  pkgs="$pkgs googletest strace util-linux clang-16 socat"
  if [ "$(uname -m)" = x86_64 ]; then
    pkgs="$pkgs g++-aarch64-linux-gnu binutils-aarch64-linux-gnu qemu-user"
  fi
fi
missing=""
for p in $pkgs; do
  dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" = 0 ]; then
  echo "installing:$missing"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends $missing
else
  echo "missing packages; install them with:"
  echo "  sudo apt-get install -y$missing"
  exit 1
fi
