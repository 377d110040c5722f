#!/usr/bin/env bash
# Runs every benchmark once and prints one table of its ratios: each line
# that a benchmark prints with "ratio=" (anchor time / ours, above 1 is
# faster than the anchor), under the benchmark's name.
#   bench/run-all.sh [BUILD_DIR] [-- extra benchmark options]
# BUILD_DIR defaults to build-bench, a Release tree configured here.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build-bench}
shift || true
[[ "${1:-}" == "--" ]] && shift
if [[ ! -d "$BUILD/bench/bin" || "$BUILD" == build-bench ]]; then
  export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache} CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKILN_BUILD_TESTS=ON >/dev/null
  cmake --build "$BUILD" -j "${KILN_JOBS:-6}" >/dev/null
fi
printf '%-24s %s\n' "benchmark" "figure / anchor / times / ratio"
for bin in "$BUILD"/bench/bin/*; do
  [[ -x "$bin" ]] || continue
  name=$(basename "$bin")
  out=$("$bin" "$@" 2>&1) || { printf '%-24s FAILED (exit %d)\n' "$name" "$?"; continue; }
  grep -E 'ratio=' <<<"$out" | sed -E 's/\x1b\[[0-9;]*m//g; s/^ +//' | while IFS= read -r line; do
    printf '%-24s %s\n' "$name" "$line"
  done
done
