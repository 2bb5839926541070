#!/usr/bin/env bash
# Writes the generated demonstration data into an installation directory.
set -euo pipefail
dest="$1"
here="$(cd "$(dirname "$0")/.." && pwd)"
mkdir -p "$dest/splines" "$dest/splines_gz"
