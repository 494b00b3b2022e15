#!/usr/bin/env bash
# Sets up a fresh Debian machine, then builds and runs every test under
# AddressSanitizer and UndefinedBehaviorSanitizer (any sanitizer report fails
# the run), the suites named *Concurrency* once more under ThreadSanitizer, in
# a tree that clang compiles (scripts/build.sh), and before them, optimised,
# the tests whose results depend on the optimisation (the pixel steps', the
# engine's, the code chosen by the processor's features) and those that run
# the optimised programs (program, screenshot and install tests, journeys;
# LV_ALL_TESTS=OFF, see scripts/build.sh). Each tree builds the test programs
# only; the benchmarks are compiled after the optimised tests, in the
# optimised tree, so a broken one fails the run too. At the end it prints the
# wall time of every phase, the total with the number of cores, and the test
# suites that took longer than LV_SLOW_SUITE_SECONDS (60) under ASan (the
# sanitizer tree runs one process per suite, see scripts/build.sh).
# LV_FREE_TREES=1 (.ci/run sets it) deletes each build tree once its part of
# the run is done, so that the disk holds one tree at a time: the three trees
# together need about 6 GB, and a CI machine ran out of space with them.
set -euo pipefail
cd "$(dirname "$0")"

jobs="$(nproc)"
slow_limit="${LV_SLOW_SUITE_SECONDS:-60}"
phase_names=()
phase_times=()
run_start=$EPOCHREALTIME

# seconds_since <EPOCHREALTIME value>: elapsed wall time, one decimal.
seconds_since() {
  awk -v a="$1" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }'
}

# phase <name> <command...>: runs the command and records its wall time.
phase() {
  local name="$1"
  shift
  echo "== $name =="
  local start=$EPOCHREALTIME
  "$@"
  local took
  took="$(seconds_since "$start")"
  phase_names+=("$name")
  phase_times+=("$took")
  echo "== $name: ${took} s =="
}

# Tests (suites, in the ASan tree) slower than the limit in a CTest log,
# slowest first.
slow_tests() {
  [ -f "$1" ] || return 0
  sed -nE 's/^ *[0-9]+\/[0-9]+ +Test +#[0-9]+: ([^ ]+) .* ([0-9.]+) sec$/\2 \1/p' "$1" |
    awk -v limit="$slow_limit" '$1 > limit' | sort -rn
}

summary() {
  local status=$?
  echo
  echo "== wall time per phase ($jobs cores) =="
  local i
  for i in "${!phase_names[@]}"; do
    printf '%8s s  %s\n' "${phase_times[$i]}" "${phase_names[$i]}"
  done
  local total
  total="$(seconds_since "$run_start")"
  printf '%8s s  total\n' "$total"
  echo "== total wall time: $total s on $jobs cores =="
  local slow
  slow="$(slow_tests "$asan_log")"
  if [ -n "$slow" ]; then
    echo "== test suites over ${slow_limit} s under ASan (shrink or split them) =="
    while read -r took name; do printf '%8s s  %s\n' "$took" "$name"; done <<<"$slow"
  else
    echo "== no test suite took over ${slow_limit} s under ASan =="
  fi
  if ((status == 0)); then echo "all test runs passed"; else echo "test.sh FAILED (status $status)"; fi
}
trap summary EXIT
# A run stopped by a signal ends with its status (128 + the signal), so the
# summary reports it failed instead of reading the last command's status.
for signal in INT TERM HUP; do
  trap "exit \$((128 + \$(kill -l $signal)))" "$signal"
done

# concurrency_tests <tree>: how many suites the TSan run selects in that tree
# (its tests are "Suite.Test" per test, or "Suite" per suite as in the ASan
# tree: both count by the suite).
concurrency_tests() {
  (cd "$1" && ctest -N -R Concurrency) | sed -nE 's/^ *Test +#[0-9]+: ([^ .]+).*$/\1/p' | sort -u | wc -l
}

# free_tree <kind>: deletes build/<kind> when LV_FREE_TREES=1.
free_tree() {
  if [ "${LV_FREE_TREES:-0}" = 1 ]; then
    rm -rf "build/$1"
    echo "== build/$1 deleted (LV_FREE_TREES) =="
  fi
}

asan_log=build/asan-ctest.log
mkdir -p build
rm -f "$asan_log"
phase "set-up" scripts/setup.sh

# Every test runs in the ASan tree; the optimised tree adds the runs that
# the optimisation may change, and builds the programs and benchmarks.
export LV_ALL_TESTS=OFF
phase "optimised: configure" scripts/build.sh --configure-only release
phase "optimised: build tests" scripts/build.sh release lv_all_tests
phase "optimised: run tests" bash -c "cd build/release && ctest -j $jobs --output-on-failure --no-tests=error"
# Everything else of the optimised tree: the benchmarks (and the programs).
phase "optimised: build benchmarks" scripts/build.sh release
free_tree release

export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1"
# Leaks wholly inside Qt, fontconfig and glib (caches they keep to the end)
# are not ours; see the file for what it lets pass.
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan-suppressions.txt:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
phase "asan+ubsan: configure" scripts/build.sh --configure-only asan
phase "asan+ubsan: build tests" scripts/build.sh asan lv_all_tests
phase "asan+ubsan: run tests" bash -c \
  "set -o pipefail; cd build/asan && ctest -j $jobs --output-on-failure --no-tests=error | tee ../asan-ctest.log"

# Tests whose name contains "Concurrency" also run under ThreadSanitizer. The
# TSan tree builds only the test files holding them; the count check makes
# sure it still holds every one the ASan tree has.
expected="$(concurrency_tests build/asan)"
free_tree asan
if ((expected > 0)); then
  export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
  phase "tsan: configure" scripts/build.sh --configure-only tsan
  phase "tsan: build Concurrency tests" scripts/build.sh tsan lv_all_tests
  found="$(concurrency_tests build/tsan)"
  if [ "$found" != "$expected" ]; then
    echo "test.sh: the TSan tree holds $found Concurrency suites, the ASan tree $expected" >&2
    exit 1
  fi
  phase "tsan: run Concurrency tests" bash -c \
    "cd build/tsan && ctest -j $jobs -R Concurrency --output-on-failure --no-tests=error"
  free_tree tsan
fi
