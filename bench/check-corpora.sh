#!/usr/bin/env bash
# Every benchmark corpus must be a well-formed, namespace-well-formed
# document, or the benchmarks time an error path. Generates each kind and
# has dovan write its canonical form, read by mapping and by streaming, with
# and without namespace processing; with an output directory a document
# that fails makes dovan exit with status 2.
#
# Usage: check-corpora.sh VIREL_GEN DOVAN SIZE_MB
set -euo pipefail

gen="$1"
dovan="$2"
size="$3"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/out"

status=0
for kind in text markup attributes; do
  doc="$work/$kind.xml"
  "$gen" "$kind" "$size" "$doc"
  for opts in "" "-r" "-n" "-n -r"; do
    rc=0
    # shellcheck disable=SC2086 # opts is a list of options
    report="$("$dovan" $opts -d "$work/out" "$doc")" || rc=$?
    if [ "$rc" = 0 ] && [ -z "$report" ]; then
      echo "ok: $kind ${opts:-(mapped)}"
    else
      echo "FAILED: $kind with options '${opts}': exit status $rc: $report"
      status=1
    fi
  done
  # The same arguments must give the same bytes.
  "$gen" "$kind" "$size" "$work/again.xml"
  if ! cmp -s "$doc" "$work/again.xml"; then
    echo "FAILED: $kind: a second run of the generator gave other bytes"
    status=1
  fi
done
exit "$status"
