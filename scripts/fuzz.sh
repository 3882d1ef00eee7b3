#!/usr/bin/env bash
# Builds the fuzzers and runs each for a bounded time (FUZZ_SECONDS, default 20) on a scratch copy
# of its seed corpus, after replaying every input kept as a regression case. Any crash, sanitizer
# report, leak of host memory or of an SDL window, or input slower than FUZZ_TIMEOUT seconds fails
# the run; the input is then kept in fuzz/regressions/<name>/ for the developer to look at. Set
# FUZZ_TRACE=1 while replaying one input by hand to see what it does.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${FUZZ_SECONDS:-20}"
timeout="${FUZZ_TIMEOUT:-25}"
cmake --preset fuzz > /dev/null
cmake --build --preset fuzz

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
status=0
total=0
for fuzzer in build/fuzz/fuzz_*; do
  name="${fuzzer##*/fuzz_}"
  regressions="fuzz/regressions/$name"
  if [ -d "$regressions" ] && [ -n "$(ls -A "$regressions")" ]; then
    echo "== $name: replaying $(ls "$regressions" | wc -l) regression inputs"
    "$fuzzer" -runs=1 -timeout="$timeout" "$regressions"/* > "$scratch/$name.replay.log" 2>&1 || {
      tail -n 60 "$scratch/$name.replay.log"; status=1; }
  fi
  mkdir -p "$scratch/$name"
  echo "== $name: fuzzing for ${seconds}s"
  if "$fuzzer" -max_total_time="$seconds" -timeout="$timeout" -rss_limit_mb=4096 \
      -artifact_prefix="$scratch/$name-" -print_final_stats=1 \
      "$scratch/$name" "fuzz/corpus/$name" > "$scratch/$name.log" 2>&1; then
    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$scratch/$name.log")"
    echo "$name: ${runs:-0} inputs run, no failure"
    total=$((total + ${runs:-0}))
  else
    tail -n 60 "$scratch/$name.log"
    echo "$name found a failure; the input is kept in fuzz/regressions/$name/"
    mkdir -p "$regressions"
    cp "$scratch/$name"-* "$regressions/" 2>/dev/null || true
    status=1
  fi
done
echo "fuzz: $total inputs run in all"
exit $status
