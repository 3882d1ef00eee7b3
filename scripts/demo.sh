#!/usr/bin/env bash
# Installs what is missing, builds, and runs the stand-in host against the plug-in.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh

cmake --preset default
cmake --build --preset default --target tarnwick-host tarnwick_plugin
./build/default/tarnwick-host --info
