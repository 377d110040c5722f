#!/usr/bin/env bash
# Runs every benchmark and prints one table of its ratios: each line that a
# benchmark prints with "ratio=" (anchor time / ours, above 1 is faster than
# the anchor), under the benchmark's name.
#   bench/run-all.sh [BUILD_DIR] [--repeat N] [--goals] [--only REGEX] [-- extra benchmark options]
# BUILD_DIR defaults to build-bench, a Release tree configured here.
# Without --repeat each benchmark runs once and its lines print as they are.
# --repeat N runs each benchmark N times and prints, per line, the median
# ratio, its spread (min..max over the runs), the goal from bench/goals.tsv
# and whether the median meets it. --goals alone means --repeat 5 and prints
# only the lines that have a goal. --only runs the benchmarks whose file name
# matches REGEX. The machine may be shared: read the spread before the median.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=build-bench
REPEAT=0
GOALS_ONLY=0
ONLY=
EXTRA=()
while (($#)); do
  case "$1" in
    --repeat) REPEAT=${2:?--repeat needs a count}; shift 2 ;;
    --repeat=*) REPEAT=${1#--repeat=}; shift ;;
    --goals) GOALS_ONLY=1; shift ;;
    --only) ONLY=${2:?--only needs a pattern}; shift 2 ;;
    --) shift; EXTRA=("$@"); break ;;
    -*) echo "run-all.sh: unknown option $1" >&2; exit 2 ;;
    *) BUILD=$1; shift ;;
  esac
done
[[ "$REPEAT" =~ ^[0-9]+$ ]] || { echo "run-all.sh: --repeat takes a whole number" >&2; exit 2; }
((GOALS_ONLY && REPEAT == 0)) && REPEAT=5

if [[ ! -d "$BUILD/bench/bin" || "$BUILD" == build-bench ]]; then
  export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache} CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKILN_BUILD_TESTS=ON >/dev/null
  cmake --build "$BUILD" -j "${KILN_JOBS:-6}" >/dev/null
fi

benchmarks=()
for bin in "$BUILD"/bench/bin/*; do
  [[ -x "$bin" && -f "$bin" ]] || continue
  [[ -z "$ONLY" ]] || [[ "$(basename "$bin")" =~ $ONLY ]] || continue
  benchmarks+=("$bin")
done

# The ratio lines of one run of $1, without colours and leading blanks.
ratio_lines() {
  local out
  out=$("$1" ${EXTRA[@]+"${EXTRA[@]}"} 2>&1) || return 1
  grep -E 'ratio=' <<<"$out" | sed -E 's/\x1b\[[0-9;]*m//g; s/^ +//' || true
}

if ((REPEAT == 0)); then
  printf '%-24s %s\n' "benchmark" "figure / anchor / times / ratio"
  for bin in "${benchmarks[@]}"; do
    name=$(basename "$bin")
    if ! lines=$(ratio_lines "$bin"); then
      printf '%-24s FAILED\n' "$name"
      continue
    fi
    while IFS= read -r line; do
      [[ -n "$line" ]] && printf '%-24s %s\n' "$name" "$line"
    done <<<"$lines"
  done
  exit 0
fi

# Repeat mode: collect "benchmark<TAB>run<TAB>index<TAB>line" rows, then
# reduce them per (benchmark, index): a benchmark prints its ratio lines in
# the same order every run.
rows=$(mktemp)
trap 'rm -f "$rows"' EXIT
for bin in "${benchmarks[@]}"; do
  name=$(basename "$bin")
  for ((run = 1; run <= REPEAT; ++run)); do
    if ! lines=$(ratio_lines "$bin"); then
      printf '%s\t%d\tFAILED\t\n' "$name" "$run" >>"$rows"
      continue
    fi
    index=0
    while IFS= read -r line; do
      [[ -n "$line" ]] || continue
      printf '%s\t%d\t%d\t%s\n' "$name" "$run" "$index" "$line" >>"$rows"
      index=$((index + 1))
    done <<<"$lines"
  done
done

awk -F'\t' -v repeat="$REPEAT" -v goalsOnly="$GOALS_ONLY" -v goalFile="bench/goals.tsv" '
  # What a line is about: the line less its measured times and ratios.
  function label(line) {
    gsub(/[0-9]+(\.[0-9]+)? ?(ns|us|ms|s)(\/[a-z]+)?/, "", line)
    gsub(/ratio=[^ ;]*/, "", line)
    gsub(/[ ;]+$/, "", line)
    gsub(/  +/, " ", line)
    return line
  }
  # The first ratio on the line: each line compares one figure to its anchor
  # first (a second ratio on the same line is a further anchor).
  function ratio(line,   m) {
    if (!match(line, /ratio=[0-9.]+/)) return ""
    return substr(line, RSTART + 6, RLENGTH - 6) + 0
  }
  BEGIN {
    while ((getline g < goalFile) > 0) {
      if (g ~ /^#/ || g ~ /^[ \t]*$/) continue
      split(g, f, "\t")
      ng++; gBench[ng] = f[1]; gPattern[ng] = f[2]; gGoal[ng] = f[3]
    }
  }
  $3 == "FAILED" { failed[$1]++; if (!($1 in seen)) { seen[$1] = 1; order[++nb] = $1 }; next }
  {
    key = $1 SUBSEP $3
    if (!($1 in seen)) { seen[$1] = 1; order[++nb] = $1 }
    if (!(key in labels)) { labels[key] = label($4); count[$1] = ($3 + 1 > count[$1]) ? $3 + 1 : count[$1] }
    r = ratio($4)
    if (r != "") { n[key]++; values[key, n[key]] = r }
  }
  function median(key, k,   i, j, t, a) {
    for (i = 1; i <= k; i++) a[i] = values[key, i]
    for (i = 2; i <= k; i++) { t = a[i]; for (j = i - 1; j >= 1 && a[j] > t; j--) a[j + 1] = a[j]; a[j + 1] = t }
    lo = a[1]; hi = a[k]
    return (k % 2) ? a[(k + 1) / 2] : (a[k / 2] + a[k / 2 + 1]) / 2
  }
  END {
    printf "%-22s %-72s %8s %-15s %6s %s\n", "benchmark", "figure / anchor", "median", "spread", "goal", "met"
    for (b = 1; b <= nb; b++) {
      name = order[b]
      if (failed[name]) printf "%-22s FAILED in %d of %d runs\n", name, failed[name], repeat
      for (i = 0; i < count[name]; i++) {
        key = name SUBSEP i
        goal = ""
        for (g = 1; g <= ng; g++)
          if (gBench[g] == name && labels[key] ~ gPattern[g]) { goal = gGoal[g]; break }
        if (goalsOnly && goal == "") continue
        if (!n[key]) { printf "%-22s %-72s %8s\n", name, substr(labels[key], 1, 72), "n/a"; continue }
        m = median(key, n[key])
        met = ""
        if (goal != "") {
          want = substr(goal, 3) + 0
          met = (goal ~ /^>=/ ? m >= want : m <= want) ? "yes" : "NO"
        }
        printf "%-22s %-72s %8.3f %-15s %6s %s\n", name, substr(labels[key], 1, 72), m,
               sprintf("%.3f..%.3f", lo, hi), goal, met (n[key] < repeat ? " (" n[key] " runs)" : "")
      }
    }
  }
' "$rows"
