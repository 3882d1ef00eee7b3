#!/usr/bin/env bash
# Builds the Debian package of the Release configuration (the `package` preset), installs it with
# apt-get, runs the installed showcase headless from the root folder and removes the package
# again. The package is installed system-wide, so only one package test runs at a time on a
# machine. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
apt_get() {
  # Waits for another apt or dpkg run on the machine to finish instead of failing at once.
  DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=600 "$@"
}
fail() {
  echo "package-test: $*" >&2
  exit 1
}

cmake --preset package
cmake --build --preset package
rm -f build/package/tarnwick_*.deb
cpack --preset package
debs=(build/package/tarnwick_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single tarnwick_*.deb"
deb="$PWD/${debs[0]}"

# What the package declares it needs: the libraries its programs are linked with.
depends=$(dpkg-deb --field "$deb" Depends)
echo "package-test: $(basename "$deb") depends on: $depends"
for library in libsdl2 liblua5.4 libsdl2-image libsdl2-ttf libsndfile1 libstdc++6 libc6 \
  fonts-dejavu-core; do
  [[ ", $depends" == *", $library"* ]] || fail "the package does not depend on $library"
done
contents=$(dpkg-deb --contents "$deb")
for file in /usr/bin/tarnwick-host /usr/lib/tarnwick/tarnwick.vmp /usr/lib/tarnwick/libtarnwick_os.so \
  /usr/share/doc/tarnwick/examples/assets/orb.png /usr/share/doc/tarnwick/copyright \
  /usr/share/doc/tarnwick/LICENSE /usr/share/tarnwick/lua/tarnwick.lua /usr/share/tarnwick/lua/sdl.lua \
  /usr/share/tarnwick/luacheckrc /usr/share/tarnwick/template/main.lua \
  /usr/share/tarnwick/template/tests/main.case.lua /usr/share/man/man1/tarnwick-host.1.gz \
  /usr/share/bash-completion/completions/tarnwick-host; do
  grep -q " \.$file\$" <<< "$contents" || fail "the package lacks $file"
done

# lintian: no tag beyond those the package had before it carried a manual page (its maintainer
# address, a native package without a changelog, the description's lengths, cpack's ldconfig
# calls).
command -v lintian > /dev/null || fail "lintian is not installed (scripts/deps.sh installs it)"
known_tags="E: tarnwick: bogus-mail-host Maintainer tarnwick@localhost
E: tarnwick: no-changelog usr/share/doc/tarnwick/changelog.gz (native package)
W: tarnwick: extended-description-line-too-long line 1
W: tarnwick: maintscript-calls-ldconfig [postinst]
W: tarnwick: maintscript-calls-ldconfig [postrm]
W: tarnwick: synopsis-too-long"
new_tags=$(lintian --tag-display-limit 0 "$deb" 2> /dev/null | grep -E '^[EW]: ' | sort |
  comm -23 - <(sort <<< "$known_tags")) || true
[ -z "$new_tags" ] || fail "lintian reports new tags:
$new_tags"

exec 9> /tmp/tarnwick-package-test.lock
flock 9
if dpkg-query -W -f='${Status}' tarnwick 2>/dev/null | grep -q "install ok installed"; then
  fail "a tarnwick package is installed already; remove it (apt-get remove tarnwick) first"
fi
trap 'apt_get purge -y -qq tarnwick > /dev/null' EXIT
apt_get install -y -qq "$deb"

[ "$(command -v tarnwick-host)" = /usr/bin/tarnwick-host ] || fail "tarnwick-host is not on PATH"
for program in /usr/bin/tarnwick-host /usr/lib/tarnwick/tarnwick.vmp; do
  libraries=$(ldd "$program")
  ! grep -q "not found" <<< "$libraries" || fail "$program lacks a library: $libraries"
  found=$(awk '$1 == "libtarnwick_os.so" { print $3 }' <<< "$libraries")
  [ -n "$found" ] && [ "$(realpath "$found")" = /usr/lib/tarnwick/libtarnwick_os.so ] ||
    fail "$program takes libtarnwick_os.so from '${found:-nowhere}'"
done
(cd / && /usr/bin/tarnwick-host --headless --frames 10 \
  /usr/share/doc/tarnwick/examples/showcase.lua) || fail "the installed showcase failed"
# Text in the default font, which the package's dependencies bring.
text_script=$(mktemp /tmp/tarnwick-text.XXXXXX.lua)
trap 'rm -f "$text_script"; apt_get purge -y -qq tarnwick > /dev/null' EXIT
cat > "$text_script" << 'EOF'
local d = tarnwick.open_display{width = 80, height = 30}
local w, h = tarnwick.text(d, 2, 2, "Tarnwick", 0xFFFFFFFF)
assert(w > 0 and h > 0, "no text was set")
print("text: " .. w .. " x " .. h)
EOF
(cd / && /usr/bin/tarnwick-host --headless "$text_script") || fail "the installed runner set no text"
rm -f "$text_script"
# The manual page, the completion and a new project from the installed template.
[ "$(man -w tarnwick-host)" = /usr/share/man/man1/tarnwick-host.1.gz ] ||
  fail "man does not find tarnwick-host's page"
man -l /usr/share/man/man1/tarnwick-host.1.gz > /dev/null || fail "the manual page does not render"
bash -c 'source /usr/share/bash-completion/completions/tarnwick-host && COMP_WORDS=(tarnwick-host --fixed) &&
  COMP_CWORD=1 && _tarnwick_host && [ "${COMPREPLY[*]}" = --fixed-dt ]' ||
  fail "the installed completion does not complete --fixed"
project=$(mktemp -d /tmp/tarnwick-project.XXXXXX)
trap 'rm -rf "$project"; apt_get purge -y -qq tarnwick > /dev/null' EXIT
(cd / && /usr/bin/tarnwick-host new "$project/game" > /dev/null) || fail "tarnwick-host new failed"
grep -q '"/usr/share/tarnwick/lua"' "$project/game/.luarc.json" ||
  fail "the new project's .luarc.json does not name /usr/share/tarnwick/lua"
(cd "$project/game" && /usr/bin/tarnwick-host test --update missing > /dev/null &&
  /usr/bin/tarnwick-host test --update none > /dev/null) || fail "the new project's suite failed"
rm -rf "$project"

trap - EXIT
apt_get purge -y -qq tarnwick
if dpkg-query -W -f='${Status}' tarnwick 2>/dev/null | grep -q "install ok installed"; then
  fail "the package was not removed"
fi
[ ! -e /usr/bin/tarnwick-host ] || fail "/usr/bin/tarnwick-host is left after the removal"
echo "package-test: the package installed, ran the showcase from / and was removed"
