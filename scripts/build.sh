#!/usr/bin/env bash
# build.sh [--configure-only] <kind> [target...]: configures one build tree
# under build/<kind> and builds the given targets (every target by default,
# which includes the benchmarks of the release tree).
# kind: release (optimised), asan (AddressSanitizer + UBSan; CTest runs one
# process per test suite there), tsan (ThreadSanitizer).
# Useful targets: lv_all_tests (every test program), lv_benchmarks.
# ccache is used when installed (see CMakeLists.txt). CMAKE_BUILD_PARALLEL_LEVEL,
# when set, caps the build jobs (all cores otherwise).
# LV_ALL_TESTS=OFF (test.sh sets it) makes the release tree hold only the tests
# whose results depend on the optimisation and those that need the optimised
# programs; every other call makes it hold every test again.
set -euo pipefail
cd "$(dirname "$0")/.."
configure_only=0
if [ "${1:-}" = "--configure-only" ]; then configure_only=1; shift; fi
kind="${1:-release}"
shift || true
# The sanitizer trees keep line tables only (-g1): a sanitizer report needs
# the function, file and line of each frame and nothing more, and full debug
# information made the ASan tree a quarter larger (4.4 GB against 3.5 GB) and
# slower to build. Configure a tree by hand with -g for a debugger session.
# The TSan tree is compiled at -O1, the level ThreadSanitizer's documentation
# suggests as the least; -O2 took 15% longer to compile. It is compiled by
# clang, the compiler of the fuzz build (scripts/fuzz.sh), while the other
# trees use gcc: code that only one of them accepts fails the test run.
case "$kind" in
  release) flags=(-DCMAKE_BUILD_TYPE=Release -DLV_BENCH=ON "-DLV_ALL_TESTS=${LV_ALL_TESTS:-ON}") ;;
  asan)    flags=(-DCMAKE_BUILD_TYPE=Debug -DLV_SANITIZE=ON -DLV_BENCH=OFF -DLV_TESTS_BY_SUITE=ON
                  "-DCMAKE_C_FLAGS_DEBUG=-g1" "-DCMAKE_CXX_FLAGS_DEBUG=-g1") ;;
  tsan)    cxx=clang++
           flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DLV_TSAN=ON -DLV_BENCH=OFF
                  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
                  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG"
                  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG") ;;
  *) echo "build.sh: unknown build kind '$kind'" >&2; exit 2 ;;
esac
# A tree configured with another compiler is configured afresh: CMake would
# drop its cache for the new compiler, and the settings above with it.
cache="build/$kind/CMakeCache.txt"
if [ -n "${cxx:-}" ] && [ -f "$cache" ] &&
   [ "$(basename "$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$cache")")" != "$cxx" ]; then
  rm -rf "$cache" "build/$kind/CMakeFiles"
fi
cmake -S . -B "build/$kind" -G Ninja "${flags[@]}" >/dev/null
if ((configure_only)); then exit 0; fi
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build "build/$kind" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" "${targets[@]}"
