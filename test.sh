#!/usr/bin/env bash
# Sets up a fresh Debian machine, then builds and runs every test twice:
# once optimised, once under AddressSanitizer and UndefinedBehaviorSanitizer
# (any sanitizer report fails the run).
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh

jobs="$(nproc)"

echo "== optimised build =="
scripts/build.sh release
(cd build/release && ctest -j "$jobs" --output-on-failure --no-tests=error)

echo "== sanitizer build (address, undefined) =="
scripts/build.sh asan
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
(cd build/asan && ctest -j "$jobs" --output-on-failure --no-tests=error)

# Tests whose suite name contains "Concurrency" also run under ThreadSanitizer.
if grep -rqsl --include='*.cpp' 'Concurrency' Inc Platform Libraries Drivers Application Helper; then
  echo "== thread sanitizer build (suites named *Concurrency*) =="
  scripts/build.sh tsan
  export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
  (cd build/tsan && ctest -j "$jobs" -R Concurrency --output-on-failure --no-tests=ignore)
fi
echo "all test runs passed"
