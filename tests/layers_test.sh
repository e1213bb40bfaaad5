#!/usr/bin/env bash
# The host's folders are layers that only look down: a file may include its
# own layer and those below it. Names every include that looks up, or into a
# folder that is no layer. Usage: layers_test.sh <src folder>
set -euo pipefail
src=$1

# Lowest first.
declare -A layer=([base]=0 [git]=1 [terminal]=1 [store]=1 [commands]=2 [control]=2 [platform]=3 [app]=4)
# The highest layer each folder may include; the tools run on the command table alone.
declare -A reach=([base]=0 [git]=1 [terminal]=1 [store]=1 [commands]=2 [control]=2 [platform]=3 [app]=4 [tools]=2)

checked=0
status=0
while IFS=: read -r file line include; do
  from=${file#"$src"/}
  from=${from%%/*}
  target=${include#*\"}
  target=${target%%\"*}
  to=${target%%/*}
  checked=$((checked + 1))
  if [[ $target != */* || -z ${reach[$from]-} || -z ${layer[$to]-} ]] || ((layer[$to] > reach[$from])); then
    echo "$file:$line: $from/ may not include \"$target\""
    status=1
  fi
done < <(grep -rn --include='*.cpp' --include='*.hpp' --include='*.in' '^#include "' "$src")

if ((checked == 0)); then
  echo "no includes found under $src"
  exit 1
fi
exit "$status"
