#!/usr/bin/env bash
# make install / make uninstall into a temporary PREFIX whose path has a space:
# the files arrive with their modes, the desktop entry starts the
# installed executable, and uninstall leaves nothing of the app's behind.
set -euo pipefail
cd "$(dirname "$0")/.."
prefix="$(mktemp -d)/with space"
trap 'rm -rf "$(dirname "$prefix")"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

PREFIX="$prefix" scripts/install >/dev/null
entry="$(ls "$prefix"/share/applications/*.desktop)"
id="$(basename "$entry" .desktop)"
[ -x "$prefix/bin/kestrum" ] || fail "no executable"
cmp -s build/kestrum "$prefix/bin/kestrum" || fail "the executable is not the built one"
cmp -s build/kestrum-ctl "$prefix/bin/kestrum-ctl" || fail "kestrum-ctl is not beside the app"
[ -f "$prefix/share/bash-completion/completions/kestrum-ctl" ] || fail "no bash completion for kestrum-ctl"
[ -f "$prefix/share/icons/hicolor/scalable/apps/$id.svg" ] || fail "no icon named $id"
grep -qx "Exec=\"$prefix/bin/kestrum\"" "$entry" || fail "the entry does not start the installed executable"
grep -qx "Icon=$id" "$entry" || fail "the entry does not name its icon"
grep -q '^Categories=.*Development;' "$entry" || fail "the entry has no category"
grep -qx "StartupWMClass=kestrum" "$entry" || fail "the entry does not match the window (its class is the program name)"

PREFIX="$prefix" scripts/install --uninstall >/dev/null
# The desktop's own caches of the two folders stay: other programs' entries share them.
left="$(find "$prefix" -type f ! -path "$prefix/share/applications/mimeinfo.cache" \
  ! -path "$prefix/share/icons/hicolor/icon-theme.cache")"
[ -z "$left" ] || fail "uninstall left $left"
echo "ok"
