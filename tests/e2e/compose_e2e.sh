# Composing, end to end: one small folder per case in compose_cases/, each run against the real
# reader in tmux, and the upload file it leaves compared byte for byte with the expected one.
#
#   bash compose_e2e.sh PATH_TO_PAMU [CASE ...]      (all cases when none is named)
#
# A case folder holds:
#   log            the items of the captured log, as make_log takes them (one line)
#   cfg            optional: settings that differ from the test configuration, KEY=VALUE a line
#                  (QUICK_END=1 is always set, so that "q" ends the reader at the end)
#   keys           the steps, one a line (blank lines and lines starting with "#" are skipped):
#                    wait TEXT         until the screen shows TEXT
#                    at ROW COL TEXT   until TEXT stands at (ROW, COL)
#                    keys KEY...       tmux key names (Enter, Escape, Down, ...) or characters
#                    text TEXT         TEXT typed literally (UTF-8; the reader gets it in CP932)
#                    lclick / rclick   a left or right click in the middle of the screen
#   editor.txt     optional: what the stand-in editor appends to the file it is given (UTF-8,
#                  the user's side); without it fake-editor.sh appends its one line
#   upload.before  optional: the upload file at start-up (CP932); the keys answer the question
#   expected       the upload file afterwards, CP932 with CR LF, compared byte for byte
#   args           optional: the editor's arguments, one a line, the last one (the file it is
#                  given) by its base name only
source "$(dirname "$0")/lib.sh" "$@"
shift

CASES_DIR=$E2E_DIR/compose_cases
UP=$WORK/UPLOAD.TXT
ARGS_LOG=$WORK/.editor-args

# case_editor CASE: writes $WORK/case-editor.sh, the stand-in editor of a case with editor.txt.
case_editor() {
  {
    echo '#!/bin/sh'
    echo 'for last; do :; done'
    echo '[ -n "$last" ] || exit 2'
    printf 'printf "%%s\\n" "$@" >>%q\n' "$ARGS_LOG"
    printf 'cat %q >>"$last"\n' "$1/editor.txt"
  } >"$WORK/case-editor.sh"
  chmod +x "$WORK/case-editor.sh"
}

# upload_is FILE: the upload file holds exactly the bytes of FILE.
upload_is() { [ -f "$UP" ] && cmp -s "$UP" "$1"; }

run_case() {
  local dir=$CASES_DIR/$1 name=$1 line verb rest cfg=() envs=()
  [ -f "$dir/log" ] && [ -f "$dir/keys" ] && [ -f "$dir/expected" ] ||
    fail "case $name: log, keys and expected are needed"
  rm -f "$UP" "$ARGS_LOG" "$WORK/case-editor.sh" "$WORK/test.log"

  cfg=(QUICK_END=1)
  if [ -f "$dir/editor.txt" ]; then
    case_editor "$dir"
    cfg+=(EDITOR=case-editor.sh)
  else
    envs=(-e "FAKE_EDITOR_LOG=$ARGS_LOG")
  fi
  if [ -f "$dir/cfg" ]; then
    while IFS= read -r line || [ -n "$line" ]; do
      [ -n "$line" ] && cfg+=("$line")
    done <"$dir/cfg"
  fi
  make_cfg "${cfg[@]}" >/dev/null
  # shellcheck disable=SC2046
  make_log test.log $(cat "$dir/log") >/dev/null
  [ -f "$dir/upload.before" ] && cp "$dir/upload.before" "$UP"

  start_pamu -n "c_$name" "${envs[@]}" test.log
  while IFS= read -r line || [ -n "$line" ]; do
    case $line in '' | '#'*) continue ;; esac
    verb=${line%% *}
    rest=${line#"$verb"}
    rest=${rest# }
    case $verb in
      wait) wait_for "$rest" ;;
      at)
        read -r r c t <<<"$rest"
        wait_for_at "$r" "$c" "$t"
        ;;
      # shellcheck disable=SC2086
      keys) send_keys $rest ;;
      text) send_text "$rest" ;;
      lclick) mouse_left_click 40 12 ;;
      rclick) mouse_right_click 40 12 ;;
      *) fail "case $name: unknown step: $line" ;;
    esac
  done <"$dir/keys"

  # The entry is written with one write: wait until it is there, then look at what is there.
  local k
  for ((k = 0; k < 200; k++)); do
    upload_is "$dir/expected" && break
    sleep 0.05
  done
  send_keys q
  assert_exit 1
  if ! upload_is "$dir/expected"; then
    echo "expected:" >&2
    od -c "$dir/expected" >&2
    echo "got:" >&2
    [ -f "$UP" ] && od -c "$UP" >&2
    fail "case $name: the upload file differs"
  fi
  if [ -f "$dir/args" ]; then
    [ -f "$ARGS_LOG" ] || fail "case $name: the editor did not run"
    local got
    got=$(sed '$s|.*/||' "$ARGS_LOG")
    [ "$got" == "$(cat "$dir/args")" ] ||
      fail "case $name: editor arguments [$got], expected [$(cat "$dir/args")]"
  fi
  ok "$name"
}

if [ $# -gt 0 ]; then
  names=("$@")
else
  names=()
  for d in "$CASES_DIR"/*/; do
    [ -d "$d" ] && names+=("$(basename "$d")")
  done
fi
for n in "${names[@]}"; do
  run_case "$n"
done
