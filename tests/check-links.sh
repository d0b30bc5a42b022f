#!/usr/bin/env bash
# Checks the dynamic linking of a build: the shared library carries the
# SONAME libvirel.so.1 and needs nothing but the C and C++ runtime, and the
# tool needs only those and the library.
#
# Usage: tests/check-links.sh BUILD_DIR
set -uo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
build="$1"
lib="$build/lib/libvirel.so.1"
tool="$build/bin/dovan"
failed=0

fail() {
  echo "check-links: $*"
  failed=1
}

# The runtime: C library, math library, C++ library, its support library
# and the dynamic loader.
is_runtime() {
  case "$1" in
    libc.so.6 | libm.so.6 | libstdc++.so.6 | libgcc_s.so.1 | ld-linux*) return 0 ;;
    *) return 1 ;;
  esac
}

# Prints the NEEDED entries of an ELF file, one per line.
needed() {
  readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\].*/\1/p'
}

if ! command -v readelf >/dev/null; then
  echo "check-links: readelf not found (binutils)"
  exit 1
fi

if [ ! -e "$lib" ]; then
  fail "$lib does not exist"
else
  soname="$(readelf -d "$lib" | sed -n 's/.*(SONAME).*\[\(.*\)\].*/\1/p')"
  echo "$lib: SONAME ${soname:-(none)}"
  [ "$soname" = "libvirel.so.1" ] || fail "$lib: SONAME is '${soname}', expected libvirel.so.1"
  for dep in $(needed "$lib"); do
    echo "$lib: NEEDED $dep"
    is_runtime "$dep" || fail "$lib needs $dep, which is not part of the C/C++ runtime"
  done
fi

if [ ! -e "$tool" ]; then
  fail "$tool does not exist"
else
  has_lib=0
  for dep in $(needed "$tool"); do
    echo "$tool: NEEDED $dep"
    if [ "$dep" = "libvirel.so.1" ]; then
      has_lib=1
    elif ! is_runtime "$dep"; then
      fail "$tool needs $dep, which is neither libvirel.so.1 nor part of the C/C++ runtime"
    fi
  done
  [ "$has_lib" = 1 ] || fail "$tool does not need libvirel.so.1 (the library is not linked as a shared object)"
fi

if [ "$failed" != 0 ]; then
  echo "check-links: FAILED"
  exit 1
fi
echo "check-links: ok"
