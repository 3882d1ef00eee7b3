#!/usr/bin/env bash
# Installs what is missing (the project's packages, LÖVE, pygame and FFmpeg's programs), builds the
# Release configuration and runs the sprite scene side by side in tarnwick-host, LÖVE and pygame
# (plain surfaces and the SDL renderer): in a window on a private Xvfb and headless, N = 100, 1000
# and 5000 sprites, three runs each taken in turn; tarnwick-host also headless on the GL path
# without capture, with --screenshot and with --movie in each format, and LÖVE recorded by
# ffmpeg's x11grab; then the text scenes (200 labels, changing every frame or not) in the three
# programs, in a window and headless. Writes bench/peers.md. Arguments go to the sprite harness
# (bench/peers/run_peers.py --help), for instance --quick --reps 1 to try it out.
set -euo pipefail
cd "$(dirname "$0")/.."

# The peers, numpy for the harness's picture checks, ffmpeg and ffprobe for counting the frames of
# the movies and recording LÖVE's window.
bash scripts/deps.sh love python3-pygame python3-numpy ffmpeg

cmake --preset release
cmake --build --preset release

# The system's Python: the one python3-pygame is installed for. The sprite scene writes
# bench/peers.md; the text scenes then add their section to it (TEXT_ARGS go to
# bench/peers/run_text_peers.py, for instance "--memory" for the resident size over 100,000 passes).
/usr/bin/python3 bench/peers/run_peers.py "$@"
# shellcheck disable=SC2086
exec /usr/bin/python3 bench/peers/run_text_peers.py ${TEXT_ARGS:-}
