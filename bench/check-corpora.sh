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
for kind in text markup attributes prose records deep; do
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
# join keeps the body of each document: its prolog loses the byte order
# mark, the XML declaration and the document type declaration (whose
# literals and comments may hold "]" and ">"), and keeps comments and
# processing instructions. 99 bytes hold the first document and ask for the
# second, which is the last.
printf '\357\273\277<?xml version="1.0" encoding="UTF-8"?>\n<!-- before -->\n<!DOCTYPE a [\n<!ENTITY e "x>]">\n<!-- ]> -->\n]>\n<a>one</a>\n<?pi after?>\n' >"$work/1.xml"
printf '<b x="1">two</b>' >"$work/2.xml"
printf '<?xml version="1.0" encoding="UTF-8"?>\n<joined>\n\n<!-- before -->\n\n<a>one</a>\n<?pi after?>\n<b x="1">two</b>\n</joined>\n' >"$work/joined.expected"
"$gen" join 0.0000954 "$work/joined.xml" "$work/2.xml" "$work/1.xml"
if cmp -s "$work/joined.xml" "$work/joined.expected" && "$dovan" "$work/joined.xml"; then
  echo "ok: join"
else
  echo "FAILED: join gave:"
  cat "$work/joined.xml"
  status=1
fi
exit "$status"
