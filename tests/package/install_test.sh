#!/usr/bin/env bash
# Installing a built tree: `cmake --install` under DESTDIR with a prefix of its
# own, then the Debian package made with CPack. Each holds exactly the files the
# desktop needs; the package is checked by lintian and installed by dpkg into a
# throw-away root whose package database is a copy of this machine's (so every
# dependency must be met by Debian 12 packages), and the installed binary is
# started from outside the source tree until its page has loaded.
# Usage: install_test.sh <build dir> <source dir> <version> <application id>
set -euo pipefail
build=$1 source=$2 version=$3 appid=$4
work=$(mktemp -d /tmp/corvane-deb.XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]+"${pids[@]}"}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Every file, and nothing else: the test helpers of the build stay out. Paths
# below the prefix.
expected=(
  bin/corvane
  "share/applications/$appid.desktop"
  "share/metainfo/$appid.metainfo.xml"
  "share/icons/hicolor/scalable/apps/$appid.svg"
  share/man/man1/corvane.1.gz
  share/doc/corvane/changelog.gz
  share/doc/corvane/copyright
)
for size in 16 32 48 64 128 256 512; do
  expected+=("share/icons/hicolor/${size}x${size}/apps/$appid.png")
done
same_files() {  # <what> <prefix as listed>; the listing on standard input
  diff <(printf "$2%s\n" "${expected[@]}" | sort) <(grep -v '/$' | sort) ||
    fail "$1 differs from the expected file list (< expected, > found)"
}

DESTDIR="$work/destdir" cmake --install "$build" --prefix /opt/corvane >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; fail "cmake --install failed"; }
(cd "$work/destdir" && find . ! -type d) | same_files "cmake --install" ./opt/corvane/
appstreamcli validate-tree --no-net --strict "$work/destdir/opt/corvane" >"$work/tree.log" 2>&1 ||
  { cat "$work/tree.log"; fail "the installed metainfo, desktop entry and icons do not agree"; }

# `make install` and `make uninstall` as the README gives them, staged (the build
# is the one above, so it is not made again): the files land under DESTDIR, and
# uninstalling removes those, not the same paths outside it.
mk() { make -s -C "$source" -o build "$@" BUILD="$build" INSTALLED="$work/installed" >>"$work/make.log" 2>&1 ||
  { cat "$work/make.log"; fail "make $1 failed"; }; }
mk install PREFIX="$work/prefix" DESTDIR="$work/staged"
(cd "$work/staged" && find . ! -type d) | same_files "make install" ".$work/prefix/"
mk uninstall
left=$(find "$work/staged" ! -type d)
[ -z "$left" ] || fail "make uninstall left: $left"

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack could not build the package"; }
deb="$work/out/corvane_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "no $deb (made: $(ls "$work/out"))"

dpkg-deb --fsys-tarfile "$deb" | tar -t | same_files "the package" ./usr/

depends=$(dpkg-deb -f "$deb" Depends)
for dep in libwebkit2gtk-4.1-0 libgtk-3-0 libsecret-1-0 libcurl4 gstreamer1.0-plugins-good \
           gstreamer1.0-pulseaudio gstreamer1.0-pocketsphinx pocketsphinx-en-us; do
  [[ ", $depends," == *", $dep"[\ ,]* ]] || fail "Depends lacks $dep: $depends"
done

root="$work/root"
mkdir -p "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/info"
cp /var/lib/dpkg/status "$root/var/lib/dpkg/status"
# Empty file lists: the copied packages own no files inside the throw-away root.
for list in /var/lib/dpkg/info/*.list; do : >"$root/var/lib/dpkg/info/$(basename "$list")"; done
dpkg --root="$root" --log=/dev/null -i "$deb" >"$work/dpkg.log" 2>&1 ||
  { cat "$work/dpkg.log"; fail "dpkg could not install the package"; }
[ "$(dpkg --root="$root" -s corvane | sed -n 's/^Status: //p')" = "install ok installed" ] ||
  fail "dpkg does not list corvane as installed"

bin="$root/usr/bin/corvane"
! grep -qaF "$source" "$bin" || fail "the installed binary names the source tree $source"
for size in 16 32 48 64 128 256 512; do
  png="$root/usr/share/icons/hicolor/${size}x${size}/apps/$appid.png"
  file -b "$png" | grep -q "PNG image data, $size x $size," || fail "$png is not $size px: $(file -b "$png")"
done

# The package's changelog is written by hand: a new version needs its entry.
latest=$(gzip -dc "$root/usr/share/doc/corvane/changelog.gz" | head -n1)
[[ $latest == "corvane ($version) "* ]] || fail "the changelog's latest entry is not $version: $latest"

lintian --fail-on error "$deb" >"$work/lintian.log" 2>&1 ||
  { cat "$work/lintian.log"; fail "lintian reports errors"; }

run() {  # the installed binary with a bare environment, from a folder of its own
  (cd "$work" && env -i PATH=/usr/bin:/bin HOME="$work/home" "$@")
}
out=$(run "$bin" --version) || fail "--version failed"
[ "$out" = "Corvane $version" ] || fail "--version printed '$out'"

# Started for real: the embedded page loads with nothing but the installed files.
Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start"
mkdir -p "$work/home"
run DISPLAY=":$(head -n1 "$work/display")" XDG_DATA_HOME="$work/home/data" \
  XDG_CACHE_HOME="$work/home/cache" XDG_RUNTIME_DIR="$work/home" NO_AT_BRIDGE=1 \
  DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/corvane-deb-bus CORVANE_PRINT_READY=1 \
  "$bin" >"$work/app.out" 2>"$work/app.err" &
pids+=($!)
for _ in $(seq 600); do grep -q '^ready$' "$work/app.out" 2>/dev/null && break; sleep 0.1; done
grep -q '^ready$' "$work/app.out" || { cat "$work/app.err"; fail "the installed app did not load its page"; }
echo "package ok: $(basename "$deb"), $(du -k "$deb" | cut -f1) KiB"
