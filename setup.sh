#!/usr/bin/env bash
# Installs what the build needs (Debian packages), builds KORVEL into build/,
# installs its data under install/, and runs the demonstration deck.
#   ./setup.sh            install, build, run the demonstration
#   ./setup.sh --no-demo  install and build only
set -euo pipefail
cd "$(dirname "$0")"

packages="cmake g++ make libgtest-dev libbenchmark-dev zlib1g-dev gzip clang libclang-rt-14-dev"
missing=""
for p in $packages; do
  dpkg -s "$p" >/dev/null 2>&1 || missing="$missing $p"
done
if [ -n "$missing" ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing
fi

jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX="$PWD/install" >/dev/null
cmake --build build -j "$jobs"
cmake --install build >/dev/null
if [ -x build/mksplines ]; then
  ./demo/make_data.sh "$PWD/install/share/korvel"
fi

if [ "${1:-}" != "--no-demo" ]; then
  cd demo
  # first-order maps of the demonstration's quadrupole doublet
  ../build/mkmatrix transport qfocus.mat quad 0.5 1.2 --first-order >/dev/null
  ../build/mkmatrix transport qdefocus.mat quad 0.5 -1.2 --first-order >/dev/null
  ../build/korvel demo.in
  # the last line says where the demonstration's output went
  written=""
  for f in demo.out demo.tab demo.coll demo.hbk demo.asc demo.asc.gz; do
    if [ -e "$f" ]; then written="${written:+$written, }demo/$f"; fi
  done
  echo
  echo "setup.sh: done; the demonstration wrote $written (see docs/output.md)"
else
  echo "setup.sh: done; build/korvel is built, its data under install/share/korvel"
fi
