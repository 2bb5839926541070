#!/usr/bin/env bash
# Writes generated stopping-power spline files into an installation directory,
# plain (<dir>/splines) and gzip-compressed (<dir>/splines_gz), for every
# projectile Z = 1 .. 120: by default in the materials of the demonstration
# (carbon, aluminium, beryllium, water, niobium, argon gas); with --all in all
# 99 elements and 21 compounds of the material table (the complete data set);
# otherwise in the materials named. The physics and its accuracy are in the
# README (section "Stopping data") and at the head of tools/mksplines.cpp.
#
#   demo/make_data.sh INSTALL_DIR [--all | MATERIAL...]
#
# MKSPLINES may name the generator; the default is build/mksplines.
set -euo pipefail
dest="${1:?usage: make_data.sh INSTALL_DIR [--all | MATERIAL...]}"
shift
here="$(cd "$(dirname "$0")/.." && pwd)"
tool="${MKSPLINES:-$here/build/mksplines}"
if [ ! -x "$tool" ]; then
  echo "make_data.sh: no spline generator at $tool (build the project first)" >&2
  exit 1
fi
if [ "${1:-}" = "--all" ]; then
  materials=($(seq 1 99) $(seq 201 221))
elif [ "$#" -gt 0 ]; then
  materials=("$@")
else
  materials=(C Al Be water Nb Ar)
fi
mkdir -p "$dest/splines" "$dest/splines_gz"
"$tool" --out "$dest/splines" --gzout "$dest/splines_gz" "${materials[@]}"
