#!/usr/bin/env bash
# Installs what is missing, builds the Release configuration and runs every benchmark of bench/:
# for each figure our rate, the peer's rate measured in the same run, and their ratio (median,
# minimum and maximum over the repetitions). Then runs the showcase script headless for its peak
# resident memory. The table, the machine's description and the showcase figures are written to
# bench/results.md. Arguments are passed to the benchmark program (for instance
# --benchmark_filter=refresh or --benchmark_repetitions=9).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh

cmake --preset release
cmake --build --preset release

build=build/release
results=bench/results.md
status=0
"$build/tarnwick_bench" --results="$results" "$@" || status=$?

# Peak resident memory of a program run, in KiB, and its exit status, on two lines.
measure() {
  local out
  out=$(mktemp)
  "$build/tarnwick-peak-rss" "$@" >"$out" 2>>"$log" || true
  awk '/^peak_rss_kib/ {rss = $2} /^exit_status/ {code = $2} END {print rss; print code}' "$out"
  rm -f "$out"
}

log=$(mktemp)
lines=("" "## Showcase run" "")
if [ -f examples/showcase.lua ]; then
  frames=300
  mapfile -t base < <(measure "$build/tarnwick-host" --info)
  : >"$log"
  mapfile -t run < <(measure "$build/tarnwick-host" --headless --frames "$frames" \
    examples/showcase.lua)
  lines+=("- \`tarnwick-host --headless --frames $frames examples/showcase.lua\`: peak resident memory ${run[0]} KiB, exit status ${run[1]} (for comparison, \`tarnwick-host --info\`: ${base[0]} KiB)")
  if [ "${run[1]}" = "0" ] && ! grep -q "host memory still allocated\|frees of blocks" "$log"; then
    lines+=("- Host memory after the run: back to zero (the host's check at exit found no block left allocated and no bad free)")
  else
    lines+=("- Host memory after the run: NOT clean: $(tr '\n' ' ' <"$log")")
    status=1
  fi
else
  lines+=("- examples/showcase.lua is not in this tree: the showcase run was not measured.")
fi
rm -f "$log"
printf '%s\n' "${lines[@]}" | tee -a "$results"

# The test command: cases a minute of the examples' suite, and one case against the plain
# command line that checks the same (bench/suite.md).
python3 bench/suite/run_suite_bench.py --host "$build/tarnwick-host" || status=$?
exit "$status"
