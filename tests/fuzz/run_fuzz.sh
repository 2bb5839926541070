#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-fuzz/ and runs each from its seed
# corpus tests/fuzz/corpus/<target>/ for a fixed time.
#   tests/fuzz/run_fuzz.sh                 every target, FUZZ_SECONDS (20) each
#   tests/fuzz/run_fuzz.sh fuzz_deck ...   the named targets
#   FUZZ_RUNS=1000000 tests/fuzz/run_fuzz.sh   a fixed number of inputs instead
# A finding (crash, sanitizer report, input that takes more than 10 s, more
# than 2 GB of memory or a single allocation above 1 GB) ends the script with
# a non-zero status; its input is left in build-fuzz/findings/<target>/.
# Each target ends with a line "fuzz result: <target> passed" (or "failed"),
# which ./run_tests.sh counts.
# The inputs the fuzzer adds go to build-fuzz/corpus/<target>/, never into
# the committed seeds.
set -euo pipefail
cd "$(dirname "$0")/../.."
root="$PWD"
seconds="${FUZZ_SECONDS:-20}"
runs="${FUZZ_RUNS:-}"
jobs="${FUZZ_JOBS:-$(nproc 2>/dev/null || echo 2)}"

targets=("$@")
if [ "${#targets[@]}" -eq 0 ]; then
  for f in tests/fuzz/fuzz_*.cpp; do
    targets+=("$(basename "$f" .cpp)")
  done
fi

cmake -S . -B build-fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVEL_FUZZ=ON \
      -DCMAKE_INSTALL_PREFIX="$root/install" >/dev/null
cmake --build build-fuzz -j "$jobs" --target "${targets[@]}"

# the targets write every input to a file: a file system in memory is several
# times faster than a disk
tmp="$root/build-fuzz/tmp"
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  tmp="$(mktemp -d /dev/shm/korvel-fuzz.XXXXXX)"
  trap 'rm -rf "$tmp"' EXIT
fi
mkdir -p "$tmp"

status=0
for t in "${targets[@]}"; do
  work="build-fuzz/corpus/$t"
  findings="build-fuzz/findings/$t"
  mkdir -p "$work" "$findings"
  limit=(-max_total_time="$seconds")
  [ -n "$runs" ] && limit=(-runs="$runs")
  echo "== $t"
  if ! (cd build-fuzz && TMPDIR="$tmp" \
        ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1:max_malloc_fill_size=0 \
        UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "./$t" "${limit[@]}" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=1024 \
        -close_fd_mask=1 -print_final_stats=1 -artifact_prefix="$root/$findings/" \
        "$root/$work" "$root/tests/fuzz/corpus/$t" 2>"$root/$findings/log.txt"); then
    echo "$t: finding, see $findings/log.txt"
    tail -n 40 "$findings/log.txt"
    status=1
    result=failed
  else
    result=passed
  fi
  grep -E "stat::number_of_executed_units|Done [0-9]+ runs" "$findings/log.txt" || true
  echo "fuzz result: $t $result"
done
exit $status
