#!/usr/bin/env bash
# Installs what is missing (the project's packages, LÖVE and pygame), builds the Release
# configuration and runs the sprite scene side by side in tarnwick-host, LÖVE and pygame (plain
# surfaces and the SDL renderer): in a window on a private Xvfb and headless, N = 100, 1000 and
# 5000 sprites, three runs each taken in turn. Writes bench/peers.md. Arguments go to the harness
# (bench/peers/run_peers.py --help), for instance --quick --reps 1 to try it out.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh

missing=()
for package in love python3-pygame python3-numpy; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi

cmake --preset release
cmake --build --preset release

# The system's Python: the one python3-pygame is installed for.
exec /usr/bin/python3 bench/peers/run_peers.py "$@"
