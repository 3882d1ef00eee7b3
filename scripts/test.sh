#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the whole suite in the default build and
# again under the address and undefined-behaviour sanitizers, the audio tests under the thread
# sanitizer, the installation and the Debian package, and every fuzzer for a bounded time
# (FUZZ_SECONDS, default 20). Every build treats warnings as errors (the presets turn
# TARNWICK_WERROR on). Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
started=$SECONDS

cmake --preset default
cmake --build --preset default
ctest --preset default

# The tests stop at the first sanitizer report (the asan test preset's environment).
cmake --preset asan
cmake --build --preset asan
ctest --preset asan

# Threads meet only in the audio device: its tests, the concurrency ones included.
cmake --preset tsan
cmake --build --preset tsan --target audio_tests
ctest --preset tsan -L audio

# The Release build installed into a temporary folder and packaged, installed and removed again;
# both run from another folder.
bash scripts/install-test.sh
bash scripts/package-test.sh

bash scripts/fuzz.sh

echo "test.sh: everything passed in $((SECONDS - started)) s"
