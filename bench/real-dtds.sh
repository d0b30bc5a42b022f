#!/usr/bin/env bash
# The cost of reading real DTDs: small documents that name the DocBook 4.5,
# XHTML 1.0 Strict, SVG 1.1 and MathML 2 DTDs by path, checked with
# "dovan -p -t" (parameter entities and the external subset read, empty
# handlers), and two DocBook bodies of 40000 references each, one to an
# entity of the DTD (&mdash;) and one to a predefined entity (&amp;), beside
# the same body without references. Run by hand on a Release build; CI does
# not run it.
#
# usage: bench/real-dtds.sh BUILD_DIR [RUNS]
#
#   BUILD_DIR  a Release build whose real-world packages are unpacked
#              (ctest -R realworld_fetch_packages, or
#              tests/realworld/fetch-packages.sh BUILD_DIR/realworld-packages)
#   RUNS       runs of each document, 5 by default; the least count is shown
#
# Counts are user-space instructions from "perf stat -e instructions:u"
# (or from callgrind where perf cannot count them), which do not swing with
# the load of the machine as times do. Each line
# gives the document's instructions, the bytes of the files dovan opened
# for it besides the document (the DTD's modules and entity sets, counted
# with strace when it is installed), and the instructions per such byte.
# The reference lines give the instructions per reference beyond the body
# without references. A process that checks "<a/>" costs the floor, which
# is shown too: loading and starting the tool.
set -euo pipefail

[ $# -ge 1 ] || { echo "usage: $0 BUILD_DIR [RUNS]" >&2; exit 2; }
build=$(cd "$1" && pwd)
runs=${2:-5}
dovan=$build/bin/dovan
xml=$build/realworld-packages/root/usr/share/xml
[ -x "$dovan" ] || { echo "$0: no $dovan" >&2; exit 1; }
[ -d "$xml" ] || { echo "$0: no unpacked packages under $build/realworld-packages" >&2; exit 1; }
xml=$(cd "$xml" && pwd -P)

work=$(mktemp -d /tmp/real-dtds.XXXXXX)
trap 'rm -rf "$work"' EXIT

docbook='<!DOCTYPE article PUBLIC "-//OASIS//DTD DocBook XML V4.5//EN"
  "'$xml'/docbook/schema/dtd/4.5/docbookx.dtd">'
cat >"$work/docbook.xml" <<EOF
<?xml version="1.0"?>
$docbook
<article><title>Caf&eacute; notes</title><para>Wait&hellip; a&nbsp;b &mdash; done.</para></article>
EOF
cat >"$work/xhtml.xml" <<EOF
<?xml version="1.0"?>
<!DOCTYPE html PUBLIC "-//W3C//DTD XHTML 1.0 Strict//EN"
  "$xml/w3c-sgml-lib/schema/dtd/REC-xhtml1-20020801/xhtml1-strict.dtd">
<html xmlns="http://www.w3.org/1999/xhtml"><head><title>Caf&eacute;</title></head>
<body><p>Wait&hellip; a&nbsp;b &mdash; done.</p></body></html>
EOF
cat >"$work/svg.xml" <<EOF
<?xml version="1.0"?>
<!DOCTYPE svg PUBLIC "-//W3C//DTD SVG 1.1//EN"
  "$xml/w3c-sgml-lib/schema/dtd/REC-SVG11-20110816/svg11.dtd">
<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><title>A box</title><rect width="5" height="5"/></svg>
EOF
cat >"$work/mathml.xml" <<EOF
<?xml version="1.0"?>
<!DOCTYPE math PUBLIC "-//W3C//DTD MathML 2.0//EN"
  "$xml/w3c-sgml-lib/schema/dtd/XX-MathML2-20031104/mathml2.dtd">
<math xmlns="http://www.w3.org/1998/Math/MathML"><mi>&alpha;</mi><mo>&InvisibleTimes;</mo><mi>x</mi><mtext>a&nbsp;b&hellip;</mtext></math>
EOF
echo '<a/>' >"$work/floor.xml"

# A DocBook body of 20000 paragraphs, each with two of ref.
body() {
  local ref=$1
  printf '<?xml version="1.0"?>\n%s\n<article><title>T</title>\n' "$docbook"
  local words='the quick brown fox jumps over the lazy dog and then'
  awk -v ref="$ref" -v words="$words" 'BEGIN {
    for (i = 0; i < 20000; i++) printf "<para>%s %s the quick brown fox %s end.</para>\n", words, ref, ref
  }'
  printf '</article>\n'
}
body 'x' >"$work/refs-none.xml"
body '&amp;' >"$work/refs-amp.xml"
body '&mdash;' >"$work/refs-mdash.xml"

# Where the processor's counters cannot be read (perf prints "<not
# supported>", as in some virtual machines), callgrind counts the
# instructions instead: slower, the same figure run after run.
counter=perf
if ! { command -v perf >/dev/null && perf stat -x, -e instructions:u true 2>&1 >/dev/null | grep -q "^[0-9]"; }; then
  command -v valgrind >/dev/null ||
    { echo "$0: perf cannot count instructions here and valgrind is missing" >&2; exit 1; }
  counter=callgrind
  runs=1
fi

count_once() {
  if [ "$counter" = perf ]; then
    perf stat -x, -e instructions:u "$dovan" -p -t "$1" 2>&1 >/dev/null | cut -d, -f1
  else
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$dovan" -p -t "$1" 2>&1 >/dev/null |
      sed -n 's/.*Collected : //p'
  fi
}

# The least instruction count of RUNS runs.
instructions() {
  local best=
  for _ in $(seq "$runs"); do
    local n
    n=$(count_once "$1")
    if [ -z "$best" ] || [ "$n" -lt "$best" ]; then best=$n; fi
  done
  echo "$best"
}

# The bytes of the files dovan opens for a document, the document aside.
dtd_bytes() {
  command -v strace >/dev/null || { echo 0; return; }
  strace -f -e trace=openat "$dovan" -p -t "$1" 2>&1 >/dev/null |
    grep -v ENOENT | grep -o '"[^"]*"' | tr -d '"' | grep "^$xml" | sort -u |
    while read -r f; do [ -f "$f" ] && wc -c <"$f"; done | awk '{ s += $1 } END { print s + 0 }'
}

printf '%-10s %14s %12s %14s\n' document instructions 'DTD bytes' 'per DTD byte'
floor=$(instructions "$work/floor.xml")
printf '%-10s %14s\n' '<a/>' "$floor"
for d in docbook xhtml svg mathml; do
  n=$(instructions "$work/$d.xml")
  b=$(dtd_bytes "$work/$d.xml")
  per=-
  [ "$b" -gt 0 ] && per=$(awk -v n="$n" -v f="$floor" -v b="$b" 'BEGIN { printf "%.1f", (n - f) / b }')
  printf '%-10s %14s %12s %14s\n' "$d" "$n" "$b" "$per"
done

echo
none=$(instructions "$work/refs-none.xml")
printf '%-10s %14s\n' 'no refs' "$none"
for r in amp mdash; do
  n=$(instructions "$work/refs-$r.xml")
  printf '%-10s %14s %12s per reference\n' "&$r;" "$n" \
    "$(awk -v n="$n" -v z="$none" 'BEGIN { printf "%.0f", (n - z) / 40000 }')"
done
