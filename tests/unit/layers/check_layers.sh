#!/usr/bin/env bash
# Checks the include rules between the lower layers of src/: platform uses
# only itself; devices uses platform; set-up uses devices and platform; the
# ledger uses the station and what is below it, never the front ends; and no
# layer below src/ui includes Qt. Prints each include that breaks a rule.
set -euo pipefail
src=${1:?usage: check_layers.sh SRC_DIR}
status=0

# breaks FOLDER ALLOWED...: the project includes of FOLDER's files that name a
# folder of src/ outside ALLOWED.
breaks() {
  local folder=$1; shift
  local allowed
  allowed=$(printf '%s|' "$@")
  grep -HnE '^#include "[a-z]+/' "$src/$folder"/*.h "$src/$folder"/*.cpp 2>/dev/null |
    grep -vE "#include \"(${allowed%|})/" || true
}

for rule in "platform platform" "devices devices platform" "setup setup devices platform" \
  "ledger ledger station engine pdalink phonelink image setup devices platform"; do
  read -r -a words <<<"$rule"
  found=$(breaks "${words[@]}")
  if [ -n "$found" ]; then
    echo "$found"
    status=1
  fi
done

qt=$(grep -rHnE '^#include <Q' "$src" --include='*.h' --include='*.cpp' | grep -v "^$src/ui/" || true)
if [ -n "$qt" ]; then
  echo "$qt"
  status=1
fi
exit $status
