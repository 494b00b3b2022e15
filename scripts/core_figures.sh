#!/usr/bin/env bash
# core_figures.sh [cores]: the figures of the whole raw road on one core
# against several, for a quiet machine. Builds develop_bench in the release
# tree, then runs it with --compare-cores on the full 20 MP sensor:
#   - ISO 100 and ISO 800 on the first `cores` usable cores (default 6):
#     each stage at 1 core and at `cores`, the speed-ups, save_overhead,
#     whole_road, minor faults and peak bytes per developed pixel;
#   - ISO 100 on the first 2 cores: whole_road on 2 cores.
# Every hash the runs print is printed too, to be compared with a build of
# an earlier commit (the output bytes never change with the cores).
# The load average is printed before and after each run: figures taken
# under load say little about the cores.
set -euo pipefail
cd "$(dirname "$0")/.."
cores="${1:-6}"
scripts/build.sh release develop_bench >/dev/null
bench=build/release/bench/develop_bench

# The first `n` cores of this process's affinity mask, as a taskset list.
first_cores() {
  local n="$1"
  python3 - "$n" <<'PY'
import os, sys
n = int(sys.argv[1])
cpus = sorted(os.sched_getaffinity(0))
if len(cpus) < n:
    sys.exit("only %d usable cores, %d asked" % (len(cpus), n))
print(",".join(str(c) for c in cpus[:n]))
PY
}

run() {
  local n="$1" iso="$2"
  local list
  list="$(first_cores "$n")"
  echo "=== ISO $iso, 1 core against $n cores ($list); $(nproc) online; load before: $(cut -d' ' -f1-3 /proc/loadavg)"
  taskset -c "$list" "$bench" --size 5472x3648 --iso "$iso" --out jpeg --runs 3 --compare-cores \
    | sed -n '/^stage times of the JPEG save/,/^  peak bytes per pixel/p;/^hash /p'
  echo "=== load after: $(cut -d' ' -f1-3 /proc/loadavg)"
}

echo "machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'), $(nproc) cores"
run "$cores" 100
run "$cores" 800
run 2 100
