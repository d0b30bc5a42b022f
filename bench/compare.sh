#!/usr/bin/env bash
# The whole-process comparison: dovan against wc -l and cat over the same
# bytes, on five corpora, in every way of reading and writing that matters
# for speed. Run by hand on a Release build; CI does not run it.
#
# usage: bench/compare.sh BUILD_DIR [SIZE_MB] [SCRATCH_DIR]
#
#   BUILD_DIR    a Release build (with bin/dovan, bin/virel_gen, bin/virel_runstat)
#   SIZE_MB      size of each corpus in MiB, 200 by default
#   SCRATCH_DIR  where the corpora, the package and the outputs go; a new
#                directory under /tmp (removed at the end) by default. Never
#                inside the repository. A given directory keeps the
#                downloaded package for the next run.
#
# Environment:
#   VIREL_COMPARE_RUNS  runs of each command, 5 by default (at least 1)
#   VIREL_CLDR_DEB      a copy of the unicode-cldr-core package to use in
#                       place of downloading it; checked against the same hash
#
# Every command runs once to warm the page cache, then RUNS times, all the
# commands of a corpus taking turns, so that a slow moment of a shared
# machine falls on all of them alike. The figures are medians; the ratios
# are what to read.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# The locale data of this package makes the corpus of real documents.
cldr_package=unicode-cldr-core
cldr_version=41-0.1
cldr_deb=${cldr_package}_${cldr_version}_all.deb
cldr_sha256=35d30d5d3bee4d8244e95236259c4c2a0db06e21bad696515751fcfeee4d0260
cldr_main=usr/share/unicode/cldr/common/main

fail() {
  echo "compare: $*" >&2
  exit 1
}

[ $# -ge 1 ] && [ $# -le 3 ] || fail "usage: bench/compare.sh BUILD_DIR [SIZE_MB] [SCRATCH_DIR]"
build="$(cd "$1" && pwd)" || fail "no build directory $1"
size_mb="${2:-200}"
runs="${VIREL_COMPARE_RUNS:-5}"
[[ "$size_mb" =~ ^[0-9]+([.][0-9]+)?$ ]] || fail "SIZE_MB must be a number: $size_mb"
[[ "$runs" =~ ^[1-9][0-9]*$ ]] || fail "VIREL_COMPARE_RUNS must be a positive number: $runs"

dovan="$build/bin/dovan"
gen="$build/bin/virel_gen"
runstat="$build/bin/virel_runstat"
for tool in "$dovan" "$gen" "$runstat"; do
  [ -x "$tool" ] || fail "$tool is not built"
done

if [ $# -ge 3 ]; then
  mkdir -p "$3"
  scratch="$(cd "$3" && pwd -P)"
  remove_scratch=0
else
  scratch="$(mktemp -d /tmp/virel-compare.XXXXXX)"
  remove_scratch=1
fi
case "$scratch/" in
  "$(cd "$root" && pwd -P)"/*) fail "the scratch directory $scratch is inside the repository" ;;
esac
work="$(mktemp -d "$scratch/run.XXXXXX")"
cleanup() {
  rm -rf "$work"
  if [ "$remove_scratch" = 1 ]; then rm -rf "$scratch"; fi
}
trap cleanup EXIT

matches_hash() {
  [ -f "$1" ] && [ "$(sha256sum "$1" | cut -d' ' -f1)" = "$cldr_sha256" ]
}

# Puts the package in the scratch directory, checked against its hash, and
# unpacks it there; nothing is installed.
fetch_cldr() {
  local deb="$scratch/$cldr_deb"
  if ! matches_hash "$deb"; then
    rm -f "$deb"
    if [ -n "${VIREL_CLDR_DEB:-}" ]; then
      cp "$VIREL_CLDR_DEB" "$deb"
    else
      command -v apt-get >/dev/null 2>&1 || fail "apt-get is needed to fetch $cldr_package (or set VIREL_CLDR_DEB)"
      # apt-get warns on standard error when it downloads as root; the
      # warning is shown only when the download fails.
      (cd "$scratch" && apt-get download -q "$cldr_package=$cldr_version" >"$work/apt.log" 2>&1) ||
        fail "apt-get download $cldr_package=$cldr_version failed: $(cat "$work/apt.log")"
    fi
    matches_hash "$deb" || fail "$cldr_deb does not match its sha256: got $(sha256sum "$deb" | cut -d' ' -f1), want $cldr_sha256"
  fi
  if [ ! -d "$scratch/cldr/$cldr_main" ]; then
    rm -rf "$scratch/cldr"
    dpkg-deb -x "$deb" "$scratch/cldr" || fail "cannot unpack $deb"
  fi
}

# make_corpus KIND PATH
make_corpus() {
  if [ "$1" = cldr ]; then
    fetch_cldr
    # The generator orders the files itself, whatever the shell's locale.
    "$gen" join "$size_mb" "$2" "$scratch/cldr/$cldr_main"/*.xml
  else
    "$gen" "$1" "$size_mb" "$2"
  fi
}

# The commands, by label. Each is a bash command line over $doc, with its
# output going to $out, a fresh directory.
labels=(wc cat t t-r t-stdin d n-d c-d)
declare -A title=(
  [wc]="wc -l"
  [cat]="cat >/dev/null"
  [t]="dovan -t"
  [t-r]="dovan -t -r"
  [t-stdin]="dovan -t <stdin"
  [d]="dovan -d"
  [n-d]="dovan -n -d"
  [c-d]="dovan -c -d"
)

# run_one LABEL DOC RESULT_FILE: one timed run; a dovan run that does not
# succeed quietly ends the comparison.
run_one() {
  local label="$1" doc="$2" result="$3"
  local out="$work/out" report="$work/report"
  rm -rf "$out"
  mkdir "$out"
  : >"$report"
  local rc=0
  case "$label" in
    wc) "$runstat" "$result" wc -l "$doc" >"$report" || rc=$? ;;
    cat) "$runstat" "$result" cat "$doc" >/dev/null || rc=$? ;;
    t) "$runstat" "$result" "$dovan" -t "$doc" >"$report" 2>&1 || rc=$? ;;
    t-r) "$runstat" "$result" "$dovan" -t -r "$doc" >"$report" 2>&1 || rc=$? ;;
    t-stdin) "$runstat" "$result" "$dovan" -t <"$doc" >"$report" 2>&1 || rc=$? ;;
    d) "$runstat" "$result" "$dovan" -d "$out" "$doc" >"$report" 2>&1 || rc=$? ;;
    n-d) "$runstat" "$result" "$dovan" -n -d "$out" "$doc" >"$report" 2>&1 || rc=$? ;;
    c-d) "$runstat" "$result" "$dovan" -c -d "$out" "$doc" >"$report" 2>&1 || rc=$? ;;
  esac
  if [ "$rc" != 0 ] || { [ "$label" != wc ] && [ -s "$report" ]; }; then
    fail "${title[$label]} on $doc: exit status $rc: $(head -c 300 "$report")"
  fi
  rm -rf "$out"
}

# median FILE COLUMN: the median of one column of a results file.
median() {
  cut -d' ' -f"$2" "$1" | sort -g | awk '{ v[NR] = $1 }
    END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# ratio A B [TARGET]: A / B to two decimals, and whether it meets the target.
ratio() {
  awk -v a="$1" -v b="$2" -v t="${3:-}" 'BEGIN {
    r = b > 0 ? a / b : 0
    s = sprintf("%.2f", r)
    if (t != "") s = s sprintf(" (target %s: %s)", t, r <= t ? "met" : "not met")
    print s }'
}

# The target of dovan -t against wc -l for each corpus; the deep document
# has none.
declare -A wc_target=([prose]=2 [records]=4 [attributes]=4 [cldr]=4 [deep]=)
corpora=(prose records attributes deep cldr)

echo "compare: $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
echo "compare: $("$dovan" -v | head -1), repository at $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo '?')"
echo "compare: $size_mb MiB per corpus, $runs runs of each command, medians"

summary="$work/summary"
: >"$summary"
for corpus in "${corpora[@]}"; do
  doc="$work/$corpus.xml"
  make_corpus "$corpus" "$doc"
  bytes=$(stat -c %s "$doc")
  results="$work/results.$corpus"
  mkdir "$results"
  # Warm the page cache, and every command once, untimed.
  for label in "${labels[@]}"; do run_one "$label" "$doc" "$work/warmup"; done
  for ((run = 1; run <= runs; run++)); do
    for label in "${labels[@]}"; do run_one "$label" "$doc" "$results/$label"; done
  done

  echo
  echo "== $corpus: $bytes bytes =="
  printf '%-18s %10s %10s %12s\n' command seconds MiB/s "peak KiB"
  declare -A secs=()
  for label in "${labels[@]}"; do
    secs[$label]=$(median "$results/$label" 1)
    peak=$(median "$results/$label" 2)
    printf '%-18s %10.4f %10.0f %12.0f\n' "${title[$label]}" "${secs[$label]}" \
      "$(awk -v b="$bytes" -v s="${secs[$label]}" 'BEGIN { print (s > 0 ? b / s / 1048576 : 0) }')" "$peak"
  done
  t_wc=$(ratio "${secs[t]}" "${secs[wc]}" "${wc_target[$corpus]}")
  r_t=$(ratio "${secs[t-r]}" "${secs[t]}" 1.3)
  s_t=$(ratio "${secs[t-stdin]}" "${secs[t]}" 1.3)
  d_t=$(ratio "${secs[d]}" "${secs[t]}" 2)
  nd_t=$(ratio "${secs[n-d]}" "${secs[t]}" 2.5)
  cd_t=$(ratio "${secs[c-d]}" "${secs[t]}")
  echo "ratios:"
  echo "  dovan -t / wc -l      $t_wc"
  echo "  dovan -t / cat        $(ratio "${secs[t]}" "${secs[cat]}")"
  echo "  -t -r / -t (mapped)   $r_t"
  echo "  -t <stdin / -t        $s_t"
  echo "  -d / -t               $d_t"
  echo "  -n -d / -t            $nd_t"
  echo "  -c -d / -t            $cd_t"
  printf '%-11s %-6s %-6s %-6s %-6s %-6s %-6s %9s %9s\n' "$corpus" \
    "${t_wc%% *}" "${r_t%% *}" "${s_t%% *}" "${d_t%% *}" "${nd_t%% *}" "${cd_t%% *}" \
    "$(median "$results/t-r" 2)" "$(median "$results/t-stdin" 2)" >>"$summary"
  unset secs
  rm -rf "$doc" "$results"
done

echo
echo "== summary: ratios of medians; peak KiB of streamed reading =="
printf '%-11s %-6s %-6s %-6s %-6s %-6s %-6s %9s %9s\n' corpus t/wc r/t in/t d/t nd/t cd/t "peak -r" "peak in"
cat "$summary"
echo "targets: t/wc 2 (prose), 4 (records, attributes, cldr); r/t and in/t 1.3; d/t 2; nd/t 2.5; streamed peak under 16384 KiB"
