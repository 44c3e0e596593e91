#!/usr/bin/env bash
# The message generator turns a good table into CP932 bytes and refuses a character that CP932
# cannot hold, an unknown escape and a reference to an unknown entry.
set -u
gen=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
printf '%s\n' 'A "テンポラリファイル"' 'B "${A} %s が開けにゃい;_;\n"' >"$dir/good.txt"
if ! python3 "$gen" "$dir/good.txt" "$dir/good.h"; then
  echo "a good table was refused"; fail=1
elif ! grep -q 'x83" "e\\x83\\x93' "$dir/good.h"; then
  echo "the CP932 bytes are not in the header"; fail=1
fi
for bad in 'E "絵文字 😀"' 'E "\q"' 'E "${NOPE}"' 'E "a" "b"'; do
  printf '%s\n' "$bad" >"$dir/bad.txt"
  if python3 "$gen" "$dir/bad.txt" "$dir/bad.h" 2>/dev/null; then
    echo "accepted: $bad"; fail=1
  fi
done
[ $fail = 0 ] && echo "1 passed, 0 failed"
exit $fail
