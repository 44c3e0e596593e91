#!/bin/sh
# Stands in for the user's editor: appends one fixed line to the file it is given (the last
# argument; an editor parameter may come before it). When FAKE_EDITOR_LOG is set, the
# arguments are also written there, one per line, for the test to inspect.
for last; do :; done
[ -n "$last" ] || exit 2
if [ -n "${FAKE_EDITOR_LOG:-}" ]; then
  printf '%s\n' "$@" >>"$FAKE_EDITOR_LOG"
fi
printf '%s\n' "fake editor line テスト" >>"$last"
