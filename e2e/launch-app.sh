#!/usr/bin/env bash
# WebKitWebDriver starts this instead of the app itself, so the test knows the
# app's process id, start time and exit status, which the driver does not report. The app
# gets a process group of its own (job control), which its web processes
# share, so the test can end all of them. What the app prints goes to app.log.
set -m
date +%s%N > "$KESTRUM_E2E_DIR/app.started"
"$KESTRUM_E2E_APP" >>"$KESTRUM_E2E_DIR/app.log" 2>&1 &
app=$!
echo "$app" > "$KESTRUM_E2E_DIR/app.pid"
trap 'kill -- "-$app" 2>/dev/null' TERM INT HUP
wait "$app"
status=$?
# A trapped signal interrupts the first wait; the second gets the real status.
if kill -0 "$app" 2>/dev/null; then wait "$app"; status=$?; fi
echo "$status" > "$KESTRUM_E2E_DIR/app.status.tmp"
mv "$KESTRUM_E2E_DIR/app.status.tmp" "$KESTRUM_E2E_DIR/app.status"
