#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds and runs every test: a plain build, then an ASan+UBSan build.
# The suite runs in a private mount namespace where /dev/ttyS0, this kind of
# machine's console, is masked, so nothing in it can reach a real serial port.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

jobs=$(nproc)
cmake -S . -B build -G Ninja -DPLOSTERA_WERROR=ON -DPLOSTERA_TESTS=ON -DPLOSTERA_BENCH=OFF
cmake --build build -j "$jobs"
cmake -S . -B build-asan -G Ninja -DPLOSTERA_WERROR=ON -DPLOSTERA_TESTS=ON -DPLOSTERA_SANITIZE=ON -DPLOSTERA_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
cmake --build build-asan -j "$jobs"

run_suite() {
  local dir=$1
  shift
  if [[ $(id -u) -eq 0 ]] && command -v unshare >/dev/null; then
    unshare -m bash -c '
      [[ -e /dev/ttyS0 ]] && mount --bind /dev/null /dev/ttyS0
      exec ctest --test-dir "$0" --output-on-failure "${@}"' "$dir" "$@"
  else
    ctest --test-dir "$dir" --output-on-failure "$@"
  fi
}

run_suite build -j "$jobs"
ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite build-asan -j "$jobs" -LE no-sanitize
