#!/usr/bin/env bash
# A regression test of examples/game.lua in one command line: a round played in a window and
# recorded with --record (game-session.txt: arrow keys, a star caught, Escape) is replayed
# headless, and the run must print the same result and end in the same frame as game-golden.png.
#   examples/ci/check-game.sh [path/to/tarnwick-host]
# A difference exits 1 and leaves game-golden-diff.png in the working folder. The tolerance lets
# every channel differ by a few levels: a GL driver on another processor may filter a turned
# brush's edge a level or two differently, while anything the game does wrong moves whole shapes.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
host="${1:-tarnwick-host}"

output="$("$host" --headless --replay "$here/game-session.txt" \
  --expect-screenshot "$here/game-golden.png" --tolerance 4 "$here/../game.lua")"
expected="game: done, score 1, 3 lives left"
if [ "$output" != "$expected" ]; then
  echo "check-game: the game printed '$output', not '$expected'" >&2
  exit 1
fi
echo "check-game: the recorded round replays to the same result and frame"
