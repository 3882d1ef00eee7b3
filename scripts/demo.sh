#!/usr/bin/env bash
# Installs what is missing, builds, and runs the sprite showcase through the stand-in host and the
# plug-in: in a window when a display server answers (close it or press Escape to end), else
# headless for five seconds, writing its last frame to showcase.png and its sound to showcase.wav.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh

cmake --preset default
cmake --build --preset default --target tarnwick-host tarnwick_plugin

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  ./build/default/tarnwick-host examples/showcase.lua
else
  ./build/default/tarnwick-host --headless --frames 300 --screenshot showcase.png \
    --wav showcase.wav examples/showcase.lua
  echo "No display server: the showcase ran headless and wrote showcase.png and showcase.wav."
fi
