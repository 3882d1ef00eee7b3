#!/usr/bin/env bash
# Installs what is missing (the project's packages, LÖVE, pygame and FFmpeg's programs), builds the
# Release configuration and runs the sprite scene side by side in tarnwick-host, LÖVE and pygame
# (plain surfaces and the SDL renderer): in a window on a private Xvfb and headless, N = 100, 1000
# and 5000 sprites, three runs each taken in turn; tarnwick-host also headless on the GL path
# without capture, with --screenshot and with --movie in each format, and LÖVE recorded by
# ffmpeg's x11grab. Writes bench/peers.md. Arguments go to the harness (bench/peers/run_peers.py
# --help), for instance --quick --reps 1 to try it out.
set -euo pipefail
cd "$(dirname "$0")/.."

# The peers, numpy for the harness's picture checks, ffmpeg and ffprobe for counting the frames of
# the movies and recording LÖVE's window.
bash scripts/deps.sh love python3-pygame python3-numpy ffmpeg

cmake --preset release
cmake --build --preset release

# The system's Python: the one python3-pygame is installed for.
exec /usr/bin/python3 bench/peers/run_peers.py "$@"
