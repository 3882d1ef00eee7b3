#!/usr/bin/env bash
# The test suites on a busy machine: builds the default and asan presets, then runs both ctest
# suites ROUNDS times (default 3) in a row while BUSY_LOOPS shell loops (default 2, one per core
# here) spin at ordinary priority. Every test must pass in every round; a test that needs a quiet
# machine fails here. Prints, per round and suite, the tests passed out of those run and the
# time taken; each run's ctest output goes to build/stress/. Exits non-zero when any test failed.
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=${ROUNDS:-3}
busy_loops=${BUSY_LOOPS:-2}
suites=(default asan)

bash scripts/deps.sh
for suite in "${suites[@]}"; do
  cmake --preset "$suite"
  cmake --build --preset "$suite"
done

logs=build/stress
mkdir -p "$logs"
rm -f "$logs"/*.log

busy=()
stop_busy() {
  if [ ${#busy[@]} -gt 0 ]; then kill "${busy[@]}" 2> /dev/null || true; fi
}
trap stop_busy EXIT
for ((i = 0; i < busy_loops; ++i)); do
  bash -c 'while :; do :; done' &
  busy+=($!)
done
echo "stress-tests: $busy_loops busy loops on $(nproc) cores (pids ${busy[*]})"

failed=0
figures=()
started=$SECONDS
for ((round = 1; round <= rounds; ++round)); do
  for suite in "${suites[@]}"; do
    log="$logs/round$round-$suite.log"
    begin=$SECONDS
    status=0
    ctest --preset "$suite" > "$log" 2>&1 || status=$?
    took=$((SECONDS - begin))
    # "100% tests passed, 0 tests failed out of 719"
    summary=$(grep -E '^[0-9]+% tests passed' "$log" | tail -1 || true)
    total=$(sed -nE 's/.* out of ([0-9]+)$/\1/p' <<< "$summary")
    bad=$(sed -nE 's/.*, ([0-9]+) tests failed.*/\1/p' <<< "$summary")
    line=$(printf "round %d  %-7s  %4s of %4s passed  %5d s" "$round" "$suite" \
      "$((${total:-0} - ${bad:-0}))" "${total:-?}" "$took")
    if [ "$status" -ne 0 ] || [ -z "$summary" ] || [ "${bad:-1}" -ne 0 ]; then
      failed=1
      line+="  FAILED (see $log)"
      grep -E '^\s+[0-9]+ - .*\((Failed|Timeout|SEGFAULT|Subprocess aborted|Not Run)' "$log" |
        sed 's/^/    /' >&2 || true
    fi
    echo "stress-tests: $line"
    figures+=("$line")
  done
done
stop_busy
trap - EXIT

echo
echo "stress-tests: $rounds rounds with $busy_loops busy loops on $(nproc) cores, $((SECONDS - started)) s"
printf '  %s\n' "${figures[@]}"
if [ "$failed" -ne 0 ]; then
  echo "stress-tests: FAILED: some test did not pass in some round" >&2
  exit 1
fi
echo "stress-tests: every test passed in every round"
