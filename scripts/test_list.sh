#!/usr/bin/env bash
# test_list.sh <build-tree> [<ctest selection>...]: prints every test that
# CTest runs in the tree (with the selection given, e.g. -R Concurrency), one
# a line, sorted: a GoogleTest test as "<program> <Suite.Test>", whether CTest
# registers it alone (the optimised and TSan trees) or with its whole suite
# (the ASan tree, whose suites are expanded here into their tests); any other
# test as "ctest <name>". Disabled tests (DISABLED_..., which CTest registers
# but never runs) are left out. The programs must be built. Two trees' lists show
# what one runs that the other does not, e.g. what the ASan tree misses of the
# optimised tree:
#   comm -23 <(scripts/test_list.sh build/release) <(scripts/test_list.sh build/asan)
set -euo pipefail
tree="$(cd "$1" && pwd)"
shift
# The listing runs the sanitizer trees' programs too: no leak check for it.
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0"

tests="$(mktemp)"
trap 'rm -f "$tests"' EXIT
# One "<program> <filter>" or "ctest <name>" line per CTest test.
(cd "$tree" && ctest -N -V "$@") | awk '
  /^[0-9]+: Test command: / {
    program = $4
    filter = ""
    if (match($0, /"--gtest_filter=[^"]*"/)) filter = substr($0, RSTART + 16, RLENGTH - 17)
    next
  }
  /^ *Test +#[0-9]+: / {
    sub(/^ *Test +#[0-9]+: /, "")
    if (filter != "") print program, filter; else print "ctest", $0
    filter = ""
  }' >"$tests"

# Each program's tests once; each filter ("Suite.Test" or "Suite.*") picks
# its tests from them.
grep -v '^ctest ' "$tests" | cut -d' ' -f1 | sort -u | while read -r program; do
  (cd "$(dirname "$program")" && "$program" --gtest_list_tests) | awk -v program="$program" '
    /^[^ ]/ { suite = $1; next }
    /^  [^ ]/ { print program, suite $1 }' | grep -Ev '(^| |/|\.)DISABLED_' || true
done | awk -v list="$tests" '
  BEGIN {
    while ((getline line < list) > 0) {
      split(line, f, " ")
      if (f[1] == "ctest") { sub(/^ctest /, "", line); print "ctest", line; continue }
      if (f[2] ~ /\.\*$/) whole[f[1] " " substr(f[2], 1, length(f[2]) - 1)] = 1
      else one[f[1] " " f[2]] = 1
    }
  }
  {
    name = $2
    suite = substr(name, 1, index(name, "."))
    if (($1 " " name) in one || ($1 " " suite) in whole) {
      n = split($1, p, "/")
      print p[n], name
    }
  }' | sort -u
