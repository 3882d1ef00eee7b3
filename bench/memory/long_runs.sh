#!/usr/bin/env bash
# The resident size of tarnwick-host at pass 10,000 and pass 100,000 (or the passes given in
# PASSES) of long headless runs: text drawn every pass, a host bitmap blitted every pass, a memory
# bitmap blitted every pass, and the game example's recorded round replayed over and over. Each
# on the GL renderer and on SDL's software renderer. Usage:
#   bash bench/memory/long_runs.sh [path/to/tarnwick-host]
set -euo pipefail
cd "$(dirname "$0")/../.."
host=${1:-build/default/tarnwick-host}
passes=${PASSES:-10000,100000}
last=${passes##*,}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The round of examples/ci/game-session.txt, its input repeated round after round until the last
# pass (the opening window lines once, Escape only at the very end).
session=$work/rounds.txt
awk -v last="$last" '
  NR == 1 { print; next }
  $2 == "end" { round = $1 - 1; next }
  $1 == 1 { print; next }
  $4 == "down" && $5 == "Escape" { next }
  { line[++n] = $0 }
  END {
    for (start = 0; start + round <= last; start += round)
      for (i = 1; i <= n; ++i) {
        split(line[i], f, " "); rest = substr(line[i], length(f[1]) + 1)
        print (f[1] + start) rest
      }
    print last + 1, "end"
  }' examples/ci/game-session.txt > "$session"

run() {
  local renderer=$1 name=$2
  shift 2
  local env=()
  [ "$renderer" = software ] && env=(SDL_RENDER_DRIVER=software)
  local figures
  figures=$(env "${env[@]}" "$host" --headless --fixed-dt 1/60 "$@" 2>&1 >/dev/null |
              sed -n 's/^resident: pass \([0-9]*\): \([0-9]*\) KiB$/\1 \2/p' | tr '\n' ' ')
  echo "$renderer $name $figures"
}

for renderer in gl software; do
  for what in text bitmap memory; do
    run "$renderer" "$what" bench/memory/resident.lua "$passes" bench/memory/every_pass.lua "$what" &
  done
  run "$renderer" game --replay "$session" bench/memory/resident.lua "$passes" examples/game.lua &
done
wait
