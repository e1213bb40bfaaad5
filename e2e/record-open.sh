#!/usr/bin/env bash
# Stands in for the desktop's browser and mail client during tests: records
# each URI the app hands over.
printf '%s\n' "$1" >> "$KESTRUM_E2E_DIR/opened"
