#!/usr/bin/env bash
# The writer check refuses a source file that opens a file for writing on its own, also in a
# way it has not seen in the tree, and passes the guarded writer itself and comments.
set -u
check=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
mkdir -p "$dir/src/session" "$dir/src/log"
echo 'int f() { return ::open(p, O_WRONLY | O_CREAT, 0666); }' >"$dir/src/session/writer.cpp"
cat >"$dir/src/log/a.cpp" <<'CODE'
// A comment may say O_WRONLY, and a string may hold "fopen".
int g() { return ::open(p, O_RDONLY); }
CODE
python3 "$check" "$dir/src" >/dev/null || { echo "refused the writer or a comment"; fail=1; }
n=0
for line in 'int h() { return ::open(p, O_RDWR); }' \
            'FILE* h() { return std::fopen(p, "w"); }' \
            'void h() { std::ofstream out(p); }' \
            'int h() { return ::mkstemp(t); }' \
            'int h() { return ::ftruncate(fd, 0); }' \
            'int h() { return open_regular(p, O_WRONLY | O_APPEND, st); }'; do
  n=$((n + 1))
  cp "$dir/src/log/a.cpp" "$dir/src/log/b.cpp"
  echo "$line" >>"$dir/src/log/b.cpp"
  if python3 "$check" "$dir/src" >/dev/null; then
    echo "accepted: $line"; fail=1
  fi
  rm "$dir/src/log/b.cpp"
done
[ $fail = 0 ] && echo "$((n + 1)) passed, 0 failed"
exit $fail
