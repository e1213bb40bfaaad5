#!/usr/bin/env bash
# The interface's folders are layers that only look down, as the host's do: a
# file may import from its own folder and from folders of a lower layer. Tests
# (*.test.*) and the test doubles, all in testing/, may reach anywhere. Names
# every import that looks up, sideways, or into a folder that is no layer.
# Usage: ui_layers_test.sh <ui folder>
set -euo pipefail
ui=$1

# Lowest first; folders of one layer do not import each other.
declare -A layer=(
  [components]=0 [detection]=0 [platform]=0
  [model]=1
  [agents]=2 [base]=2 [conversations]=2 [remote]=2 [worktrees]=2
  [services]=3 [status]=3
  [onboarding]=4 [updates]=4 [usage]=4 [workspaces]=4
  [settings]=5
  [attention]=6 [quit]=6
  [tasks]=7
  [terminal]=8
  [control]=9
  [shell]=10
)

# Test code only; no product file may import from it.
testing=testing

status=0
for dir in "$ui"/*/; do
  name=$(basename "$dir")
  [[ $name == "$testing" ]] && continue
  if [[ -z ${layer[$name]-} ]]; then
    echo "$ui/$name/ is no layer"
    status=1
  fi
done

checked=0
while IFS=: read -r file line import; do
  from=${file#"$ui"/}
  from=${from%%/*}
  to=${import#*\"../}
  to=${to%%/*}
  checked=$((checked + 1))
  if [[ -z ${layer[$from]-} || -z ${layer[$to]-} ]] || ((layer[$to] >= layer[$from])); then
    echo "$file:$line: $from/ may not import from $to/"
    status=1
  fi
done < <(grep -rnE --include='*.ts' --include='*.tsx' --exclude='*.test.*' \
  'from "\.\./[a-z]+/' $(find "$ui" -mindepth 1 -maxdepth 1 -type d ! -name "$testing"))

# Test doubles live in testing/ alone, named for what they stand in for.
while IFS= read -r file; do
  echo "$file: a test double outside $ui/$testing/"
  status=1
done < <(find "$ui" -path "$ui/$testing" -prune -o \( -name 'fake*' -o -name '*Fixture.*' \) -print)

if ((checked == 0)); then
  echo "no imports found under $ui"
  exit 1
fi
exit "$status"
