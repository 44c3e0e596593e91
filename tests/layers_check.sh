#!/usr/bin/env bash
# The layer check reads the list of layers and refuses an include that looks up, a folder that
# belongs to no layer and a list in which a layer links one that is not below it.
set -u
check=$1
src=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
tree() {  # a tree of one file a layer, with the real list
  rm -rf "$dir/src"
  mkdir -p "$dir/src"
  cp "$src/layers.txt" "$dir/src/"
  for l in $(sed -n 's/^\([a-z_]*\):.*/\1/p' "$src/layers.txt"); do
    mkdir "$dir/src/$l"
    echo '#include "platform/x.h"' >"$dir/src/$l/a.cpp"
  done
}
refused() {  # what: the check must fail
  if python3 "$check" "$dir/src" >/dev/null; then
    echo "accepted: $1"; fail=1
  fi
}
tree
python3 "$check" "$dir/src" >/dev/null || { echo "a tree that only looks down was refused"; fail=1; }
echo '#include "core/x.h"' >>"$dir/src/log/a.cpp"
refused "log including core"
tree
echo '#include "log/x.h"' >>"$dir/src/compose/a.cpp"
refused "compose including log, a layer beside it"
tree
mkdir "$dir/src/extra"
refused "a folder that is no layer"
tree
sed -i 's/^console: session$/console: session log/' "$dir/src/layers.txt"
refused "a layer linking one listed after it"
[ $fail = 0 ] && echo "5 passed, 0 failed"
exit $fail
