#!/usr/bin/env bash
# Builds the Release configuration (the `package` preset), installs it into a temporary prefix and
# runs every example from there headless, from folders other than the build tree: the installed
# runner must find its plug-in and the os library relative to its own place, and the examples
# their assets relative to the script. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset package
cmake --build --preset package

prefix=$(realpath "$(mktemp -d /tmp/tarnwick-install.XXXXXX)")
trap 'rm -rf "$prefix"' EXIT
cmake --install build/package --prefix "$prefix"

fail() {
  echo "install-test: $*" >&2
  exit 1
}

for file in bin/tarnwick-host lib/tarnwick/tarnwick.vmp lib/tarnwick/libtarnwick_os.so \
  share/doc/tarnwick/README.md share/doc/tarnwick/docs/scripting.md \
  share/doc/tarnwick/examples/showcase.lua share/doc/tarnwick/examples/assets/orb.png \
  share/tarnwick/lua/tarnwick.lua share/tarnwick/lua/sdl.lua share/tarnwick/luacheckrc \
  share/tarnwick/template/main.lua share/tarnwick/template/tests/main.case.lua \
  share/tarnwick/template/.github/workflows/test.yml share/man/man1/tarnwick-host.1.gz \
  share/bash-completion/completions/tarnwick-host; do
  [ -f "$prefix/$file" ] || fail "$file is not installed"
done

# The os library comes from the prefix, for the runner and for the plug-in alike.
for program in bin/tarnwick-host lib/tarnwick/tarnwick.vmp; do
  found=$(ldd "$prefix/$program" | awk '$1 == "libtarnwick_os.so" { print $3 }')
  [ -n "$found" ] && [ "$(realpath "$found")" = "$prefix/lib/tarnwick/libtarnwick_os.so" ] ||
    fail "$program takes libtarnwick_os.so from '${found:-nowhere}'"
done

examples="$prefix/share/doc/tarnwick/examples"
# Runs a command in a folder.
run() {
  local dir=$1
  shift
  echo "install-test: in $dir: $*" >&2
  (cd "$dir" && "$@") || fail "'$*' in $dir failed"
}
# By absolute paths from the root, with a capture to show that frames were drawn.
run / "$prefix/bin/tarnwick-host" --headless --frames 10 --screenshot "$prefix/shot.png" \
  "$examples/showcase.lua"
[ -s "$prefix/shot.png" ] || fail "the showcase drew no frame"
# By relative paths: the runner and the script as seen from the documentation folder, and a
# script named without any folder from its own.
for example in showcase drawing audio input window game; do
  run "$prefix/share/doc/tarnwick" ../../../bin/tarnwick-host --headless --frames 10 \
    "examples/$example.lua" > /dev/null
done
run "$examples" "$prefix/bin/tarnwick-host" --headless --frames 10 showcase.lua
# The game's recorded round against its golden frame, from the installed copy.
run "$prefix" bash "$examples/ci/check-game.sh" "$prefix/bin/tarnwick-host"

# A new project from the installed template: its editor settings name the installed definitions,
# and its suite passes once its goldens are written.
run "$prefix" "$prefix/bin/tarnwick-host" new "$prefix/project" > /dev/null
grep -q "\"$prefix/share/tarnwick/lua\"" "$prefix/project/.luarc.json" ||
  fail "the new project's .luarc.json does not name $prefix/share/tarnwick/lua"
run "$prefix/project" "$prefix/bin/tarnwick-host" test --update missing > /dev/null
run "$prefix/project" "$prefix/bin/tarnwick-host" test --update none > /dev/null

echo "install-test: installed into a temporary prefix, the runner and every example ran, and a" \
  "new project passed its suite"
