#!/usr/bin/env bash
# The interface's folders are layers that only look down, as the host's do: a
# file may import from its own folder and from folders of a lower layer. Tests
# and their doubles (*.test.*, fake*, *Fixture*) may reach anywhere. Names
# every import that looks up, sideways, or into a folder that is no layer.
# Usage: ui_layers_test.sh <ui folder>
set -euo pipefail
ui=$1

# Lowest first; folders of one layer do not import each other.
declare -A layer=(
  [components]=0 [detection]=0 [model]=0 [platform]=0
  [agents]=1 [base]=1 [conversations]=1 [remote]=1 [worktrees]=1
  [services]=2 [status]=2
  [onboarding]=3 [updates]=3 [usage]=3 [workspaces]=3
  [settings]=4
  [attention]=5 [quit]=5
  [tasks]=6
  [terminal]=7
  [control]=8
  [shell]=9
)

status=0
for dir in "$ui"/*/; do
  name=$(basename "$dir")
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
done < <(grep -rnE --include='*.ts' --include='*.tsx' --exclude='*.test.*' --exclude='fake*' --exclude='*Fixture*' \
  'from "\.\./[a-z]+/' "$ui"/*/)

if ((checked == 0)); then
  echo "no imports found under $ui"
  exit 1
fi
exit "$status"
