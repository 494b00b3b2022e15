#!/usr/bin/env bash
# fuzz.sh <target> [seconds] [libFuzzer options...]
#
# Builds the libFuzzer program of fuzz/<target>.cpp with clang under
# AddressSanitizer and UndefinedBehaviorSanitizer (build tree build/fuzz,
# LV_FUZZ=ON), writes the seed corpora, and runs the target on one core for
# `seconds` (default 60) on:
#   build/fuzz/corpus/<target>     inputs the run finds (kept between runs)
#   build/fuzz/seeds/<target>      the seeds our writers and fixtures make
#   fuzz/regressions/<target>      inputs that once found a fault
# A finding stops the run and is written to build/fuzz/findings/<target>/;
# copy it into fuzz/regressions/<target>/ under a name that says what it
# guards, together with the fix. Further arguments go to libFuzzer.
set -euo pipefail
cd "$(dirname "$0")/.."
target="${1:?usage: scripts/fuzz.sh <target> [seconds] [libFuzzer options...]}"
seconds="${2:-60}"
shift $(( $# >= 2 ? 2 : 1 ))
if [[ ! -f "fuzz/$target.cpp" ]]; then
  echo "fuzz.sh: no target fuzz/$target.cpp; targets: $(cd fuzz && ls *.cpp | sed 's/\.cpp$//' | tr '\n' ' ')" >&2
  exit 2
fi

scripts/setup.sh
jobs="${LV_FUZZ_BUILD_JOBS:-$(nproc)}"
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DLV_FUZZ=ON -DLV_BENCH=OFF >/dev/null
cmake --build build/fuzz -j "$jobs" --target "fuzz_$target" fuzz_seeds

# The seed program runs under the sanitizers too; their leak check is the
# fuzzer's business, not the seed writer's.
ASAN_OPTIONS=detect_leaks=0 build/fuzz/fuzz/fuzz_seeds build/fuzz/seeds >/dev/null
corpus="build/fuzz/corpus/$target"
findings="build/fuzz/findings/$target"
mkdir -p "$corpus" "$findings" "build/fuzz/seeds/$target"
dirs=("$corpus" "build/fuzz/seeds/$target")
if [[ -d "fuzz/regressions/$target" ]]; then
  dirs+=("fuzz/regressions/$target")
fi

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"
exec "build/fuzz/fuzz/fuzz_$target" -rss_limit_mb=2048 -timeout=10 -max_total_time="$seconds" \
  -print_final_stats=1 -artifact_prefix="$findings/" "$@" "${dirs[@]}"
