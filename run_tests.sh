#!/usr/bin/env bash
# Builds KORVEL (installing what is needed) and runs the tests twice: in the
# normal build and in a build with AddressSanitizer and UndefinedBehaviorSanitizer;
# then checks the one-evaluation K0/K1 against the C++ library for every float
# argument (build/besselkcheck, a few minutes) and runs every fuzz target for
# a short fixed time (tests/fuzz/run_fuzz.sh).
#
# Every step runs even when an earlier one failed. The last line is the
# verdict over all of them, "N passed, N failed": the tests of both ctest
# runs, the exhaustive Bessel check (one) and the fuzz targets, a build or a step that ends without its results
# counting as one failure. The exit status is 0 only when nothing failed.
# The step logs are kept in a temporary folder that goes when the script ends,
# whether it passed, failed or was interrupted. The tests get a temporary
# folder of their own inside it (TMPDIR), so that the folders of the tests
# that an interruption or a crash leaves behind go with it.
set -uo pipefail
cd "$(dirname "$0")"

passed=0
failed=0
details=()
# The folder of the step logs. It is global, not local to main: the exit trap
# that removes it runs after main has returned (and on Ctrl-C or SIGTERM,
# where bash runs the exit trap too), and must still see it.
logs=""
remove_logs()
{
  if [ -n "$logs" ]; then rm -rf "$logs"; fi
}

# Adds the counts of a ctest summary ("97% tests passed, 3 tests failed out
# of 100") found in the file $2 under the label $1; a file without one (the
# build or ctest itself failed) counts as one failure.
tally_ctest()
{
  local label="$1" log="$2" line total nfail
  line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
  if [ -z "$line" ]; then
    failed=$((failed + 1))
    details+=("$label: no test summary (failed to build or run)")
    return
  fi
  nfail=$(sed -E 's/.* ([0-9]+) tests? failed out of.*/\1/' <<<"$line")
  total=$(sed -E 's/.*failed out of ([0-9]+).*/\1/' <<<"$line")
  passed=$((passed + total - nfail))
  failed=$((failed + nfail))
  details+=("$label: $((total - nfail)) passed, $nfail failed")
}

# Adds the per-target results of tests/fuzz/run_fuzz.sh ("fuzz result: T
# passed" or "... failed") found in the file $2; a file without any (the fuzz
# build failed) counts as one failure.
tally_fuzz()
{
  local label="$1" log="$2" np nf
  np=$(grep -cE '^fuzz result: [^ ]+ passed$' "$log")
  nf=$(grep -cE '^fuzz result: [^ ]+ failed$' "$log")
  if [ "$np" -eq 0 ] && [ "$nf" -eq 0 ]; then
    failed=$((failed + 1))
    details+=("$label: no target ran (failed to build)")
    return
  fi
  passed=$((passed + np))
  failed=$((failed + nf))
  details+=("$label: $np passed, $nf failed")
}

# Prints the breakdown and the verdict line; returns 1 when anything failed.
verdict()
{
  local d
  echo
  echo "== summary"
  for d in "${details[@]}"; do echo "$d"; done
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}

# Runs a step with its output shown and kept in the file $1.
logged()
{
  local log="$1"
  shift
  "$@" 2>&1 | tee "$log"
}

main()
{
  local jobs
  trap remove_logs EXIT
  if ! logs=$(mktemp -d); then
    logs=""
    failed=$((failed + 1))
    details+=("no temporary folder for the step logs: nothing ran")
    verdict
    return
  fi
  touch "$logs/setup" "$logs/ctest" "$logs/ctest-san" "$logs/fuzz" "$logs/besselk"
  mkdir "$logs/tmp"
  jobs=$(nproc 2>/dev/null || echo 2)

  if logged "$logs/setup" ./setup.sh --no-demo; then
    (cd build && TMPDIR="$logs/tmp" logged "$logs/ctest" ctest --output-on-failure -j "$jobs")
  fi
  tally_ctest "normal build" "$logs/ctest"

  if cmake -S . -B build-san -DCMAKE_BUILD_TYPE=Debug -DKORVEL_SANITIZE=ON \
        -DCMAKE_INSTALL_PREFIX="$PWD/install" >/dev/null &&
     cmake --build build-san -j "$jobs"; then
    (cd build-san && TMPDIR="$logs/tmp" ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
       logged "$logs/ctest-san" ctest --output-on-failure -j "$jobs")
  fi
  tally_ctest "sanitizer build" "$logs/ctest-san"

  # the one-evaluation K0/K1 of the dissociation cross section equals the
  # C++ library's for every float argument in (0, 200]
  if [ -x build/besselkcheck ] &&
     logged "$logs/besselk" build/besselkcheck --threads "$jobs"; then
    passed=$((passed + 1))
    details+=("exhaustive K0/K1 check: passed")
  else
    failed=$((failed + 1))
    details+=("exhaustive K0/K1 check: failed")
  fi

  FUZZ_SECONDS="${FUZZ_SECONDS:-20}" logged "$logs/fuzz" tests/fuzz/run_fuzz.sh
  tally_fuzz "fuzz targets" "$logs/fuzz"

  verdict
}

# Sourcing the file (for a check of the tally on saved outputs) defines the
# functions only.
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  main "$@"
fi
