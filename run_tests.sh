#!/usr/bin/env bash
# Builds KORVEL (installing what is needed) and runs the tests twice: in the
# normal build and in a build with AddressSanitizer and UndefinedBehaviorSanitizer;
# then runs every fuzz target for a short fixed time (tests/fuzz/run_fuzz.sh).
set -euo pipefail
cd "$(dirname "$0")"
./setup.sh --no-demo
jobs=$(nproc 2>/dev/null || echo 2)
(cd build && ctest --output-on-failure -j "$jobs")

cmake -S . -B build-san -DCMAKE_BUILD_TYPE=Debug -DKORVEL_SANITIZE=ON \
      -DCMAKE_INSTALL_PREFIX="$PWD/install" >/dev/null
cmake --build build-san -j "$jobs"
(cd build-san && ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
   ctest --output-on-failure -j "$jobs")

FUZZ_SECONDS="${FUZZ_SECONDS:-20}" tests/fuzz/run_fuzz.sh
