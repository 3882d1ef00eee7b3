#!/usr/bin/env bash
# Builds the fuzzers and runs each for a bounded time (FUZZ_SECONDS, default 20) on a scratch copy
# of its seed corpus, after replaying every input kept as a regression case. Any crash, sanitizer
# report or leak of host memory fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${FUZZ_SECONDS:-20}"
cmake --preset fuzz > /dev/null
cmake --build --preset fuzz

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
status=0
for fuzzer in build/fuzz/fuzz_*; do
  name="${fuzzer##*/fuzz_}"
  regressions="fuzz/regressions/$name"
  if [ -d "$regressions" ] && [ -n "$(ls -A "$regressions")" ]; then
    echo "== $name: replaying $(ls "$regressions" | wc -l) regression inputs"
    "$fuzzer" -runs=1 "$regressions"/* > "$scratch/$name.replay.log" 2>&1 || {
      cat "$scratch/$name.replay.log"; status=1; }
  fi
  mkdir -p "$scratch/$name"
  echo "== $name: fuzzing for ${seconds}s"
  if "$fuzzer" -max_total_time="$seconds" -rss_limit_mb=4096 -artifact_prefix="$scratch/$name-" \
      -print_final_stats=1 "$scratch/$name" "fuzz/corpus/$name" > "$scratch/$name.log" 2>&1; then
    grep -E '^stat::number_of_executed_units' "$scratch/$name.log" || true
  else
    tail -n 60 "$scratch/$name.log"
    echo "$name found a failure; the input is kept in fuzz/regressions/$name/"
    mkdir -p "$regressions"
    cp "$scratch/$name"-* "$regressions/" 2>/dev/null || true
    status=1
  fi
done
exit $status
