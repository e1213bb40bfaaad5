#!/usr/bin/env bash
# The Debian package as a user gets it. Built twice, from this tree and from
# a copy of it in another folder, it has the same bytes; lintian finds no
# error, appstreamcli and desktop-file-validate pass. As root (CI) it is then
# installed with apt-get into this machine, started under Xvfb until its
# window is drawn, purged, and nothing of it is left.
#
# The install never touches a copy that someone else installed: when the
# machine has a kestrum package this test did not install, that part is
# skipped. A run cut short is cleaned up by the next (a marker says the
# package is the test's), and runs on one machine take turns.
set -euo pipefail
cd "$(dirname "$0")/.."
fail() { echo "FAIL: $*" >&2; exit 1; }
work="$(mktemp -d)"
installed_here=""
marker=/var/lib/kestrum-package-test/installed
purge() { DEBIAN_FRONTEND=noninteractive apt-get purge -y -q -o DPkg::Lock::Timeout=600 kestrum >/dev/null; }
cleanup() {
  if [ -n "$installed_here" ]; then purge || true; rm -f "$marker"; fi
  rm -rf "$work"
}
trap cleanup EXIT

# The first build keeps its folder, so later runs build only what changed; the
# second starts from nothing, in another folder, as CI's fresh clone does. The
# build folder has the same name in both: the compilers' records of it go into
# the build id, which stripping keeps.
first="$(scripts/package --build-dir build/package-release --out "$work/first")"
copy="$work/tree"
mkdir -p "$copy"
git ls-files -z --cached --others --exclude-standard |
  tar --null -T - --ignore-failed-read -cf - 2>/dev/null | tar -xf - -C "$copy"
ln -s "$PWD/node_modules" "$copy/node_modules"
second="$("$copy/scripts/package" --build-dir build/package-release --out "$work/second")"
if ! cmp -s "$first" "$second"; then
  dpkg-deb -R "$first" "$work/first/tree" && dpkg-deb -R "$second" "$work/second/tree"
  diff -r "$work/first/tree" "$work/second/tree" >&2 || true
  fail "two builds of the same tree differ: $first $second"
fi
echo "ok: two builds give the same $(basename "$first")"

# lintian refuses to run as root unless told that is meant.
lintian --allow-root --fail-on error --tag-display-limit 0 "$first" || fail "lintian found errors"
contents="$work/contents"
dpkg-deb -x "$first" "$contents"
app_id="$(sed -n 's/^KESTRUM_APP_ID:STRING=//p' build/package-release/CMakeCache.txt)"
appstreamcli validate --no-net "$contents/usr/share/metainfo/$app_id.metainfo.xml" || fail "appstreamcli"
desktop-file-validate "$contents/usr/share/applications/$app_id.desktop" || fail "desktop-file-validate"
for program in "$contents"/usr/bin/*; do
  [ -f "$contents/usr/share/man/man1/$(basename "$program").1.gz" ] || fail "no man page for $(basename "$program")"
done
for size in 16x16 32x32 48x48 64x64 128x128 256x256 512x512; do
  file="$contents/usr/share/icons/hicolor/$size/apps/$app_id.png"
  [ "$(identify -format %wx%h "$file")" = "$size" ] || fail "no $size icon"
done
depends="$(dpkg-deb --field "$first" Depends)"
for needed in libwebkit2gtk-4.1-0 libgtk-3-0 tmux git; do
  [[ ", $depends," == *", $needed"[\ ,]* ]] || fail "Depends lacks $needed: $depends"
done
echo "ok: lintian, appstreamcli and desktop-file-validate pass"

if [ "$(id -u)" -ne 0 ]; then
  echo "skip: installing the package needs root (CI runs as root)"
  exit 0
fi
mkdir -p "$(dirname "$marker")"
exec 9>"$(dirname "$marker")/lock"
flock -w 1800 9 || fail "another run of this test holds $(dirname "$marker")/lock"
if dpkg-query -W -f='${Status}' kestrum 2>/dev/null | grep -q ' installed$'; then
  if [ ! -f "$marker" ]; then
    echo "skip: a kestrum package is installed on this machine, not by this test; it is left alone"
    exit 0
  fi
  purge # an earlier run was cut short
fi
touch "$marker"
installed_here=1
DEBIAN_FRONTEND=noninteractive apt-get install -y -q -o DPkg::Lock::Timeout=600 "$(realpath "$first")" >/dev/null
mapfile -t owned < <(dpkg -L kestrum)
entry="/usr/share/applications/$app_id.desktop"
cache=/usr/share/icons/hicolor/icon-theme.cache
[ -x /usr/bin/kestrum ] && [ -f "$entry" ] || fail "the package installed no program or desktop entry"
grep -qa "$app_id" "$cache" || fail "the icon cache was not refreshed with the app's icon"

# The installed app, in a network of its own (its release build asks its
# update server at start), with a home, display and tmux of its own.
home="$work/home"
mkdir -p "$home"
chmod 0700 "$home"
window="$(HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
  XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home" TMUX_TMPDIR="$home" \
  scripts/private-network bash -c '
  set -euo pipefail
  exec 3>"$HOME/display"
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp >"$HOME/xvfb.log" 2>&1 &
  xvfb=$!
  until [ -s "$HOME/display" ]; do kill -0 $xvfb || exit 1; sleep 0.05; done
  export DISPLAY=":$(cat "$HOME/display")"
  kestrum >"$HOME/app.log" 2>&1 &
  app=$!
  # Until a window of the app is mapped and the interface has drawn into it
  # (a bare window is one colour), within a bound.
  for _ in $(seq 1200); do
    kill -0 $app || { cat "$HOME/app.log" >&2; exit 1; }
    id=$(xdotool search --onlyvisible --class kestrum 2>/dev/null | head -n 1 || true)
    if [ -n "$id" ] && [ "$(import -window "$id" png:- 2>/dev/null | identify -format %k - 2>/dev/null || echo 0)" -gt 8 ]; then
      import -window "$id" "$HOME/window.png"
      echo "$id"
      break
    fi
    sleep 0.1
  done
  kill $app $xvfb
  wait $app $xvfb || true
')" || fail "the installed app did not start"
[ -n "$window" ] || fail "the installed app's window never showed"
echo "ok: the installed app showed its window"

purge
installed_here=""
rm -f "$marker"
! dpkg-query -W -f='${Status}' kestrum 2>/dev/null | grep -q ' installed$' || fail "still installed after purge"
for path in "${owned[@]}"; do
  [ "$path" != /. ] || continue
  if [ -d "$path" ]; then
    # A folder may stay only where another package has files in it.
    dpkg-query -S "$path" >/dev/null 2>&1 || fail "purge left the folder $path"
  elif [ -e "$path" ] || [ -L "$path" ]; then
    fail "purge left $path"
  fi
done
! ls /var/lib/dpkg/info/kestrum.* >/dev/null 2>&1 || fail "dpkg still keeps records of the package"
! grep -qa "$app_id" "$cache" || fail "the icon cache still names the app's icon"
! grep -qs "$app_id" /usr/share/applications/mimeinfo.cache || fail "the desktop database still names the app"
echo "ok: installed, started and purged without a trace"
