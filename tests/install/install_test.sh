#!/usr/bin/env bash
# Installs a build into a temporary prefix and uses it the way an
# application would: builds the example programs against the installed tree
# through pkg-config and through find_package(virel), runs them, runs the
# installed dovan, and renders the manual pages with warnings on.
#
# usage: install_test.sh BUILD_DIR SOURCE_DIR
set -uo pipefail

[ $# -eq 2 ] || { echo "usage: $0 BUILD_DIR SOURCE_DIR" >&2; exit 2; }
build=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
examples="$src/examples"
expected="$src/tests/install/expected"

work=$(mktemp -d "${TMPDIR:-/tmp}/virel-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
failed=0

fail() {
  echo "install_test: FAIL: $*"
  failed=1
}

# Runs a program in the examples directory and compares its standard output
# and status with what is expected: expect NAME STATUS COMMAND...
expect() {
  local name="$1" want_status="$2"
  shift 2
  local out="$work/$name.out" status
  (cd "$examples" && "$@") >"$out" 2>"$work/$name.err"
  status=$?
  [ "$status" = "$want_status" ] || fail "$name: status $status, expected $want_status ($(head -c 300 "$work/$name.err"))"
  if ! cmp -s "$out" "$expected/$name.out"; then
    fail "$name: output differs from $expected/$name.out:"
    diff "$expected/$name.out" "$out" | head -20
  fi
}

echo "== install into $prefix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; fail "cmake --install failed"; exit 1; }

# The library directory is lib, or lib64 / a multiarch directory for some
# prefixes: find it from the pkg-config file.
pc=$(find "$prefix" -name virel.pc -path '*/pkgconfig/*' | head -n 1)
[ -n "$pc" ] || { fail "no virel.pc installed"; exit 1; }
pcdir=$(dirname "$pc")
libdir=$(dirname "$pcdir")
version=$(sed -n 's/^Version: //p' "$pc")
major=${version%%.*}

for f in bin/dovan include/virel.h share/man/man1/dovan.1 share/man/man3/virel.3; do
  [ -f "$prefix/$f" ] || fail "$f is not installed"
done
for f in libvirel.a "libvirel.so.$version" cmake/virel/virelConfig.cmake \
  cmake/virel/virelConfigVersion.cmake cmake/virel/virelTargets.cmake; do
  [ -e "$libdir/$f" ] || fail "${libdir#"$prefix"/}/$f is not installed"
done
[ "$(readlink "$libdir/libvirel.so.$major")" = "libvirel.so.$version" ] ||
  fail "libvirel.so.$major does not link to libvirel.so.$version"

echo "== the installed dovan finds its library"
"$prefix/bin/dovan" -v >"$work/version.out" 2>&1 || fail "installed dovan -v failed"
grep -q "virel $version" "$work/version.out" || fail "dovan -v does not name virel $version: $(cat "$work/version.out")"
expect dovan_broken 0 "$prefix/bin/dovan" broken.xml

echo "== examples through pkg-config"
export PKG_CONFIG_PATH="$pcdir"
[ "$(pkg-config --modversion virel)" = "$version" ] || fail "pkg-config --modversion virel is not $version"
cc=${CC:-cc}
mkdir -p "$work/pc"
for ex in count_elements outline ns_reader; do
  # shellcheck disable=SC2046
  "$cc" -std=c99 -Wall -Wextra -Werror -o "$work/pc/$ex" "$examples/$ex.c" \
    $(pkg-config --cflags --libs virel) -Wl,-rpath,"$libdir" ||
    fail "$ex does not build through pkg-config"
done
# The static library, with the private libraries pkg-config names.
# shellcheck disable=SC2046
"$cc" -std=c99 -Wall -Werror -o "$work/pc/count_elements_static" "$examples/count_elements.c" \
  $(pkg-config --cflags virel) "$libdir/libvirel.a" $(pkg-config --static --libs-only-l virel | sed 's/-lvirel//') ||
  fail "count_elements does not link statically through pkg-config"

run_examples() {
  local dir="$1" tag="$2"
  expect count_hello 0 "$dir/count_elements" hello.xml
  expect count_broken 1 "$dir/count_elements" broken.xml
  expect count_hello 0 "$dir/count_elements_static" hello.xml
  expect outline_namespaces 0 sh -c "exec '$dir/outline' < namespaces.xml"
  expect outline_broken 1 sh -c "exec '$dir/outline' < broken.xml"
  expect ns_namespaces 0 "$dir/ns_reader" namespaces.xml
  [ "$failed" = 0 ] && echo "   $tag: examples ran as expected"
}
run_examples "$work/pc" pkg-config

echo "== examples through find_package(virel)"
if cmake -S "$examples" -B "$work/cm" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS="-Wall -Wextra -Werror" >"$work/cm.log" 2>&1 &&
  cmake --build "$work/cm" >>"$work/cm.log" 2>&1; then
  run_examples "$work/cm" find_package
else
  cat "$work/cm.log"
  fail "the examples do not build through find_package(virel)"
fi

echo "== the example in virel(3) builds and runs"
# The program between the first .EX and .EE of the EXAMPLES section, with
# the roff escapes turned back into C.
awk '/^\.SH EXAMPLES/ { inExamples = 1 }
     inExamples && /^\.EE/ { exit }
     inExamples && copying { print }
     inExamples && /^\.EX/ { copying = 1 }' "$src/man/virel.3" |
  sed -e 's/\\e/\\/g' -e 's/\\-/-/g' >"$work/man_example.c"
# shellcheck disable=SC2046
if "$cc" -std=c99 -Wall -Werror -o "$work/man_example" "$work/man_example.c" \
  $(pkg-config --cflags --libs virel) -Wl,-rpath,"$libdir"; then
  expect man_example 0 sh -c "exec '$work/man_example' < hello.xml"
else
  fail "the example of virel(3) does not build"
fi

echo "== every function virel(3) names is declared in the installed header"
for name in $(grep -o 'XML_[A-Za-z_]*' "$src/man/virel.3" | sort -u); do
  grep -q "\\b$name\\b" "$prefix/include/virel.h" || fail "virel(3) names $name, which virel.h does not declare"
done

echo "== manual pages render without warnings"
for page in "$prefix/share/man/man1/dovan.1" "$prefix/share/man/man3/virel.3"; do
  if command -v man >/dev/null 2>&1; then
    warnings=$(MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
  elif command -v groff >/dev/null 2>&1; then
    warnings=$(groff -man -ww -z -Tutf8 "$page" 2>&1)
  else
    fail "neither man nor groff is installed: cannot check $page"
    continue
  fi
  [ -z "$warnings" ] || fail "$(basename "$page") renders with warnings: $warnings"
done

if [ "$failed" != 0 ]; then
  echo "install_test: FAILED"
  exit 1
fi
echo "install_test: ok"
