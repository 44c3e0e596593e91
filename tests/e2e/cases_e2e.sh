# shards: 3
# Commands end to end, one small folder per case: cases/COMMAND/CASE/ holds the log, the
# settings, the keys with what to wait for, the screens to see on the way and the files to find
# at the end; each case runs against the real reader in tmux. cases/README.md says what a
# folder may hold.
#
#   bash cases_e2e.sh PATH_TO_PAMU [COMMAND | COMMAND/CASE ...]   (every case when none is named)
source "$(dirname "$0")/lib.sh" "$@"
shift

CASES_DIR=$E2E_DIR/cases
UP=$WORK/UPLOAD.TXT
ARGS_LOG=$WORK/.editor-args

# case_fail MESSAGE: fails the running case.
case_fail() { fail "case $CASE: $*"; }

# fresh_work: $WORK as the harness left it, without what an earlier case put there (the state
# directory of the search history in $HOME, which is $WORK, included).
fresh_work() {
  find "$WORK" -mindepth 1 -maxdepth 1 ! -name '.*' ! -name fake-editor.sh -exec rm -rf {} +
  rm -rf "$WORK/.local"
  rm -f "$ARGS_LOG"
}

# case_editor DIR: writes $WORK/case-editor.sh, the stand-in editor of a case with editor.txt
# (appended to the file given) or editor.sh (run with the editor's arguments), which first notes
# its arguments.
case_editor() {
  {
    echo '#!/bin/sh'
    printf 'printf "%%s\\n" "$@" >>%q\n' "$ARGS_LOG"
    if [ -f "$1/editor.sh" ]; then
      printf 'exec /bin/sh %q "$@"\n' "$1/editor.sh"
    else
      echo 'for last; do :; done'
      echo '[ -n "$last" ] || exit 2'
      printf 'cat %q >>"$last"\n' "$1/editor.txt"
    fi
  } >"$WORK/case-editor.sh"
  chmod +x "$WORK/case-editor.sh"
}

# lines FILE: the lines of FILE, blank ones and those starting with "#" left out.
lines() { grep -v -e '^[[:space:]]*$' -e '^#' "$1" || true; }

# --- the screen ------------------------------------------------------------------------------

# A screen file is either the whole screen, row 1 first (rows after its last line are blank),
# or some rows only, each line "ROW|TEXT". Rows are compared as assert_row compares them.

# screen_rows FILE: sets WANT_ROWS (the row numbers compared) and WANT (their expected texts).
screen_rows() {
  local line k=0 rows
  WANT_ROWS=() WANT=()
  rows=$(tm display-message -p -t "$TARGET" '#{pane_height}')
  if head -n 1 "$1" | grep -qE '^[0-9]+\|'; then
    while IFS= read -r line || [ -n "$line" ]; do
      [[ $line =~ ^([0-9]+)\|(.*)$ ]] || case_fail "$(basename "$1"): not ROW|TEXT: $line"
      WANT_ROWS+=("${BASH_REMATCH[1]}")
      WANT+=("$(plain_text "${BASH_REMATCH[2]}")")
    done <"$1"
    return
  fi
  while IFS= read -r line || [ -n "$line" ]; do
    k=$((k + 1))
    WANT_ROWS+=("$k")
    WANT+=("$(plain_text "$line")")
  done <"$1"
  ((k <= rows)) || case_fail "$(basename "$1") has $k rows, the screen $rows"
  for ((k = k + 1; k <= rows; k++)); do
    WANT_ROWS+=("$k")
    WANT+=("")
  done
}

# screen_matches: the rows of WANT_ROWS show WANT; GOT gets what they show.
screen_matches() {
  local shown k same=0
  mapfile -t shown < <(screen)
  GOT=()
  for ((k = 0; k < ${#WANT_ROWS[@]}; k++)); do
    GOT+=("$(fold_text "${shown[WANT_ROWS[k] - 1]:-}")")
    [ "${GOT[k]}" == "${WANT[k]}" ] || same=1
  done
  return $same
}

# check_screen NAME: until the screen is as the file NAME of the case says.
check_screen() {
  local file=$CASE_DIR/$1 k
  [ -f "$file" ] || case_fail "no file $1"
  SCREENS_SEEN+=("$1")
  screen_rows "$file"
  for ((k = 0; k < 100; k++)); do
    screen_matches && return 0
    sleep 0.1
  done
  echo "FAIL [$TEST_NAME]: case $CASE: the screen is not as $1 says (< expected, > shown):" >&2
  diff <(for ((k = 0; k < ${#WANT_ROWS[@]}; k++)); do echo "${WANT_ROWS[k]}|${WANT[k]}"; done) \
    <(for ((k = 0; k < ${#WANT_ROWS[@]}; k++)); do echo "${WANT_ROWS[k]}|${GOT[k]}"; done) >&2
  fail "case $CASE: screen $1"
}

# wait_marked ROW TEXT: until marked_row ROW (the marks of a search, a selected row in [ ]) is
# TEXT.
wait_marked() {
  local k got
  for ((k = 0; k < 100; k++)); do
    got=$(marked_row "$1")
    [ "$got" == "$2" ] && return 0
    sleep 0.1
  done
  fail "case $CASE: row $1 marked: expected [$2], got [$got]"
}

# --- the files at the end --------------------------------------------------------------------

# after_files: the files the case expects at the end, its own (WANT_FILES) and where they are
# looked for (AT_FILES).
after_files() {
  local f
  WANT_FILES=() AT_FILES=()
  if [ -f "$CASE_DIR/expected" ]; then
    WANT_FILES+=("$CASE_DIR/expected")
    AT_FILES+=("$UP")
  fi
  [ -d "$CASE_DIR/after" ] || return 0
  while IFS= read -r -d '' f; do
    WANT_FILES+=("$CASE_DIR/after/$f")
    AT_FILES+=("$WORK/$f")
  done < <(cd "$CASE_DIR/after" && find . -type f -printf '%P\0' | sort -z)
}

# file_is K: the file K of after_files holds exactly the bytes expected.
file_is() { [ -f "${AT_FILES[$1]}" ] && cmp -s "${WANT_FILES[$1]}" "${AT_FILES[$1]}"; }

files_match() {
  local k
  for ((k = 0; k < ${#WANT_FILES[@]}; k++)); do
    file_is "$k" || return 1
  done
}

check_files() {
  local k
  for ((k = 0; k < ${#WANT_FILES[@]}; k++)); do
    file_is "$k" && continue
    echo "expected:" >&2
    od -c "${WANT_FILES[k]}" >&2
    echo "got:" >&2
    [ -f "${AT_FILES[k]}" ] && od -c "${AT_FILES[k]}" >&2
    case_fail "$(basename "${AT_FILES[k]}") differs"
  done
  # Without an expected upload file the case writes none: the one it started with stays.
  if [ ! -f "$CASE_DIR/expected" ]; then
    if [ -f "$CASE_DIR/upload.before" ]; then
      cmp -s "$CASE_DIR/upload.before" "$UP" || case_fail "the upload file changed"
    else
      [ ! -e "$UP" ] || case_fail "an upload file was written"
    fi
  fi
}

# --- one case --------------------------------------------------------------------------------

run_case() {
  CASE=$1 CASE_DIR=$CASES_DIR/$1
  SCREENS_SEEN=()
  local line verb rest cfg=(QUICK_END=1) envs=() start=() args=(test.log) ended=0 k f
  [ -f "$CASE_DIR/keys" ] || case_fail "no keys"
  fresh_work

  if [ -f "$CASE_DIR/editor.txt" ] || [ -f "$CASE_DIR/editor.sh" ]; then
    case_editor "$CASE_DIR"
    cfg+=(EDITOR=case-editor.sh)
  else
    envs=(-e "FAKE_EDITOR_LOG=$ARGS_LOG")
  fi
  if [ -f "$CASE_DIR/cfg" ]; then
    mapfile -t -O ${#cfg[@]} cfg < <(lines "$CASE_DIR/cfg")
  fi
  make_cfg "${cfg[@]}" >/dev/null
  # shellcheck disable=SC2046
  [ -f "$CASE_DIR/log" ] && make_log test.log $(cat "$CASE_DIR/log") >/dev/null
  [ -d "$CASE_DIR/before" ] && cp -R "$CASE_DIR/before/." "$WORK/"
  [ -f "$CASE_DIR/upload.before" ] && cp "$CASE_DIR/upload.before" "$UP"
  # shellcheck disable=SC2207
  [ -f "$CASE_DIR/cmdline" ] && args=($(lines "$CASE_DIR/cmdline"))
  [ -f "$CASE_DIR/rows" ] && start=(-r "$(cat "$CASE_DIR/rows")")

  start_pamu -n "c_${CASE//[^A-Za-z0-9_]/_}" "${start[@]}" "${envs[@]}" -- "${args[@]}"
  while IFS= read -r line; do
    ((ended == 0)) || case_fail "a step after exit: $line"
    verb=${line%% *}
    rest=${line#"$verb"}
    rest=${rest# }
    # Key names and click positions are words of their own.
    # shellcheck disable=SC2086
    case $verb in
      wait) wait_for "$rest" ;;
      gone) wait_gone "$rest" ;;
      at)
        read -r r c t <<<"$rest"
        wait_for_at "$r" "$c" "$t"
        ;;
      marked)
        read -r r t <<<"$rest"
        wait_marked "$r" "$t"
        ;;
      screen) check_screen "screen${rest:+.$rest}" ;;
      keys) send_keys $rest ;;
      text) send_text "$rest" ;;
      append) cat "$CASE_DIR/$rest" >>"$UP" ;;
      lclick) mouse_left_click ${rest:-40 12} ;;
      rclick) mouse_right_click ${rest:-40 12} ;;
      exit)
        assert_exit "$rest"
        ended=1
        ;;
      *) case_fail "unknown step: $line" ;;
    esac
  done < <(lines "$CASE_DIR/keys")

  after_files
  if ((ended == 0)); then
    # An entry is written with one write after the last key: wait until the files are there,
    # as a "q" typed before would be taken (or dropped) by the composition.
    for ((k = 0; k < 200; k++)); do
      files_match && break
      sleep 0.05
    done
    send_keys q
    assert_exit 1
  fi
  check_files
  if [ -f "$CASE_DIR/args" ]; then
    [ -f "$ARGS_LOG" ] || case_fail "the editor did not run"
    local got
    got=$(sed '$s|.*/||' "$ARGS_LOG")
    [ "$got" == "$(cat "$CASE_DIR/args")" ] ||
      case_fail "editor arguments [$got], expected [$(cat "$CASE_DIR/args")]"
  fi
  for f in "$CASE_DIR"/screen "$CASE_DIR"/screen.*; do
    [ -f "$f" ] || continue
    [[ " ${SCREENS_SEEN[*]} " == *" $(basename "$f") "* ]] ||
      case_fail "$(basename "$f") is never compared: no step \"screen\" names it"
  done
  ok "$CASE"
}

# The cases named (a command stands for all its cases), or every case.
names=()
[ $# -gt 0 ] || set -- ""
for n in "$@"; do
  n=${n%/}
  if [ -f "$CASES_DIR/$n/keys" ]; then
    names+=("$n")
    continue
  fi
  [ -z "$n" ] || [ -d "$CASES_DIR/$n" ] || fail "no case or command $n in $CASES_DIR"
  for d in "$CASES_DIR"/${n:-*}/*/; do
    [ -f "$d/keys" ] && names+=("$(basename "$(dirname "$d")")/$(basename "$d")")
  done
done
[ ${#names[@]} -gt 0 ] || fail "no cases"
for n in "${names[@]}"; do
  if in_shard; then run_case "$n"; fi
done
