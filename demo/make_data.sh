#!/usr/bin/env bash
# Writes the generated demonstration data into an installation directory: the
# stopping-power spline files, plain (<dir>/splines) and gzip-compressed
# (<dir>/splines_gz), of every projectile Z = 1 .. 120 in the materials of the
# demonstration (carbon, aluminium, beryllium, water, niobium, argon gas).
# These data come from textbook models (tools/mksplines.cpp) and are good to a
# few per cent above a few MeV/u: for demonstrations and tests only.
#
#   demo/make_data.sh INSTALL_DIR [MATERIAL...]
#
# MKSPLINES may name the generator; the default is build/mksplines.
set -euo pipefail
dest="${1:?usage: make_data.sh INSTALL_DIR [MATERIAL...]}"
shift
here="$(cd "$(dirname "$0")/.." && pwd)"
tool="${MKSPLINES:-$here/build/mksplines}"
if [ ! -x "$tool" ]; then
  echo "make_data.sh: no spline generator at $tool (build the project first)" >&2
  exit 1
fi
if [ "$#" -gt 0 ]; then
  materials=("$@")
else
  materials=(C Al Be water Nb Ar)
fi
mkdir -p "$dest/splines" "$dest/splines_gz"
"$tool" --out "$dest/splines" --gzout "$dest/splines_gz" "${materials[@]}"
