#!/usr/bin/env bash
# Writes the six fifth-order maps of the reference separator deck
# (demo/separator.in) into a directory, with mkmatrix: four stages of
# quadrupole doublets around a 30-degree sector dipole (bending radius
# 11.25 m), each stage imaging point to point in x and y; the third and the
# fourth stage are written as two sections each (up to the dipole exit, and
# from there to the focus). The maps are integrated to fifth order with all
# their geometric and chromatic aberrations (tools/mkmatrix.cpp).
#
#   demo/make_separator.sh [DIR]     (default: the current directory)
#
# MKMATRIX may name the tool; the default is build/mkmatrix.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
tool="${MKMATRIX:-$here/build/mkmatrix}"
dest="${1:-.}"
if [ ! -x "$tool" ]; then
  echo "make_separator.sh: no matrix generator at $tool (build the project first)" >&2
  exit 1
fi
mkdir -p "$dest"
# drift, doublet, drift, dipole, drift, doublet, drift (lengths in m, k in 1/m^2)
before="drift:1.5,quad:1.0:0.25,drift:0.5,quad:1.0:-0.25,drift:2.0"
dipole="dipole:11.25:30"
after="drift:2.0,quad:1.0:0.2,drift:0.5,quad:1.0:-0.2,drift:3.0"
stage="$before,$dipole,$after"
"$tool" gico "$dest/sep_ta_f1.mat" line "$stage" --order 5 --fit 8,10
"$tool" gico "$dest/sep_f1_f2.mat" line "$stage" --order 5 --fit 8,10
"$tool" gico "$dest/sep_f2_d3.mat" line "$stage" --order 5 --fit 8,10 --part 1:6
"$tool" gico "$dest/sep_d3_f3.mat" line "$stage" --order 5 --fit 8,10 --part 7:11
"$tool" gico "$dest/sep_f3_d4.mat" line "$stage" --order 5 --fit 8,10 --part 1:6
"$tool" gico "$dest/sep_d4_f4.mat" line "$stage" --order 5 --fit 8,10 --part 7:11
