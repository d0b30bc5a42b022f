#!/usr/bin/env bash
# The whole test suite, from a fresh clone:
#   1. a Release build and its tests;
#   2. an AddressSanitizer + UndefinedBehaviorSanitizer build and its tests;
#   3. the link check of the shared library and the tool in the Release build.
#
# Usage: tests/run-all.sh [BUILD_DIR]
# BUILD_DIR (or the environment variable VIREL_BUILD_DIR) names the Release
# build directory, "build" by default; the sanitizer build goes to
# BUILD_DIR-asan. Relative paths are taken from the repository root.
set -uo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root" || exit 1

build="${1:-${VIREL_BUILD_DIR:-build}}"
asan="${build}-asan"
jobs="$(nproc 2>/dev/null || echo 2)"

stage() {
  echo
  echo "==== run-all: $* ===="
}

# Runs one stage; on failure names it and ends the script.
run() {
  local name="$1"
  shift
  stage "$name"
  if ! "$@"; then
    echo
    echo "run-all: FAILED at stage: $name"
    exit 1
  fi
}

run "configure Release build ($build)" \
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release
run "build Release ($build)" cmake --build "$build" -j "$jobs"
run "tests, Release build" ctest --test-dir "$build" --output-on-failure -j "$jobs"

run "configure sanitizer build ($asan)" \
  cmake -S . -B "$asan" -DVIREL_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVIREL_BUILD_BENCH=OFF
run "build sanitizer build ($asan)" cmake --build "$asan" -j "$jobs"
run "tests, sanitizer build" env ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$asan" --output-on-failure -j "$jobs"

run "link check ($build)" "$root/tests/check-links.sh" "$build"

echo
echo "run-all: every stage passed"
