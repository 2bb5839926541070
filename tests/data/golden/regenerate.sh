#!/usr/bin/env bash
# Runs the decks of this directory the way tests/run/golden_test.cpp does and
# stores what they write under expected/<deck>/: the listing without its
# date and time lines, the summary table, the collimator counts, the text
# list-mode files (a compressed one decompressed, as NAME.gz.text), the VANTO
# file, and the HBOOK file as hbkdump prints it (NAME.hbk.dump).
#
#   tests/data/golden/regenerate.sh KORVEL HBKDUMP [DECK...]
#
# KORVEL is the program to run (build/korvel), HBKDUMP the dump tool
# (build/hbkdump); without DECK names every deck is run. Only for a change of
# the numbers made on purpose: see README.md.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source_dir="$(cd "$here/../../.." && pwd)"
korvel="$(realpath "${1:?usage: regenerate.sh KORVEL HBKDUMP [DECK...]}")"
hbkdump="$(realpath "${2:?usage: regenerate.sh KORVEL HBKDUMP [DECK...]}")"
shift 2
if [ "$#" -eq 0 ]; then
  set -- $(cd "$here" && ls *.in | sed 's/\.in$//')
fi
for stem in "$@"; do
  stem="${stem%.in}"
  run="$(mktemp -d)"
  cp "$here"/data/* "$source_dir/data/mass.mas12" "$source_dir/data/mass.mas03" "$here/$stem.in" "$run/"
  inputs="$(ls "$run")"
  (cd "$run" && env -u KORVEL_SPLINES KORVEL_DIR="$run" KORVEL_DATA="$run" \
      KORVEL_SPLINES_GZ="$here/splines_gz" "$korvel" "$stem.in" > /dev/null)
  out="$here/expected/$stem"
  rm -rf "$out"
  mkdir -p "$out"
  for f in $(ls "$run"); do
    if grep -qxF "$f" <<< "$inputs"; then continue; fi
    case "$f" in
      *.out) grep -v -e '^    KORVEL 4\.2 (PAW) ' -e '^        used cpu  time :' \
                 -e '^        execution time :' "$run/$f" > "$out/$f" || true ;;
      *.gz) gzip -dc "$run/$f" > "$out/$f.text" ;;
      *.hbk) (cd "$run" && "$hbkdump" "$f" > "$out/$f.dump" 2>&1) ;;
      *) cp "$run/$f" "$out/$f" ;;
    esac
  done
  rm -rf "$run"
  echo "$stem: $(ls "$out" | tr '\n' ' ')"
done
