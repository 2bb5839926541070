#!/usr/bin/env bash
# Runs the decks of this directory the way tests/run/golden_test.cpp does and
# stores what they write under expected/<deck>/: the listing without its
# date and time lines, the standard output (with its error output, as one
# stream) without its time lines as <deck>.stdout, the summary table, the
# collimator counts, the text list-mode files (a compressed one
# decompressed, as NAME.gz.text), the VANTO file, and the HBOOK file with
# its date words zeroed (mask-hbk-dates.pl).
#
#   tests/data/golden/regenerate.sh KORVEL [DECK...]
#
# KORVEL is the program to run (build/korvel); without DECK names every deck
# is run. Only for a change of the numbers made on purpose: see README.md.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source_dir="$(cd "$here/../../.." && pwd)"
korvel="$(realpath "${1:?usage: regenerate.sh KORVEL [DECK...]}")"
shift 1
if [ "$#" -eq 0 ]; then
  set -- $(cd "$here" && ls *.in | sed 's/\.in$//')
fi
time_lines=(-e '^    KORVEL 4\.2 (PAW) ' -e '^        used cpu  time :' -e '^        execution time :')
for stem in "$@"; do
  stem="${stem%.in}"
  run="$(mktemp -d)"
  stdout="$(mktemp)"
  cp "$here"/data/* "$source_dir/data/mass.mas12" "$source_dir/data/mass.mas03" "$here/$stem.in" "$run/"
  ln -s "$here/splines_gz" "$run/splines_gz"
  inputs="$(ls "$run")"
  # the run's directory is its KORVEL_DIR and data directory, named ".", so
  # that no path of this machine reaches the standard output: the spline
  # files are read from ./splines_gz/
  (cd "$run" && env -u KORVEL_SPLINES -u KORVEL_SPLINES_GZ KORVEL_DIR=. KORVEL_DATA=. \
      "$korvel" "$stem.in" > "$stdout" 2>&1)
  out="$here/expected/$stem"
  rm -rf "$out"
  mkdir -p "$out"
  grep -v "${time_lines[@]}" "$stdout" > "$out/$stem.stdout" || true
  rm -f "$stdout"
  for f in $(ls "$run"); do
    if grep -qxF "$f" <<< "$inputs"; then continue; fi
    case "$f" in
      *.out) grep -v "${time_lines[@]}" "$run/$f" > "$out/$f" || true ;;
      *.gz) gzip -dc "$run/$f" > "$out/$f.text" ;;
      *.hbk) cp "$run/$f" "$out/$f" && perl "$here/mask-hbk-dates.pl" "$out/$f" ;;
      *) cp "$run/$f" "$out/$f" ;;
    esac
  done
  rm -rf "$run"
  echo "$stem: $(ls "$out" | tr '\n' ' ')"
done
