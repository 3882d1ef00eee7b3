#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tests and the demo need, and any packages named
# as arguments, when any is missing (dpkg-dev and file: cpack finds the Debian package's
# dependencies with them; libxml2-dev and chromium: the test reports' tests read the JUnit XML
# and open the HTML report with them; lua-check, lua5.4, man-db, groff-base and lintian: the tests
# of the editor and command-line tools run luacheck, luac5.4, man and lintian; nlohmann-json3-dev:
# the results between a case and the test command, and the report's data, are JSON; tidy: the
# report's tests check its page with HTML Tidy).
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  libsdl2-dev liblua5.4-dev libgtest-dev
  libsdl2-image-dev libsdl2-ttf-dev fonts-dejavu-core libsndfile1-dev libsdl2-mixer-dev
  libbenchmark-dev
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev libavfilter-dev
  libxml2-dev chromium
  xvfb xdotool x11-apps x11-utils openbox imagemagick
  libegl1 libegl-mesa0 libgl1-mesa-dri
  dpkg-dev file
  lua-check lua5.4 man-db groff-base lintian
  nlohmann-json3-dev tidy
  "$@"
)

missing=()
for package in "${packages[@]}"; do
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
