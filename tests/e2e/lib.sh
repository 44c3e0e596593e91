# Harness of the end-to-end tests: runs the real pamu binary in a private tmux server and
# reads the screen back with capture-pane.
#
#   source "$(dirname "$0")/lib.sh" "$@"     # $1 is the path of the pamu binary
#
# Every test gets its own tmux server (socket in its own temporary directory) and its own
# working directory $WORK, both removed on exit. pamu runs in $WORK with a controlled
# environment (env -i): HOME=$WORK, PATH=$WORK:/usr/bin:/bin, LANG=C.UTF-8,
# TERM=xterm-256color, no TMP. When pamu ends, the pane prints "EXIT=<status>" and then
# echoes every line typed as "GOT:<line>", so that the final screen stays readable and a test
# can check that the terminal was handed back in its normal mode. A sanitizer build of pamu
# writes its reports into $WORK; any report fails the test.
#
# Screen positions are 1-based rows and display columns; a CJK character of East Asian width
# W or F takes two columns, everything else one (as tmux draws it in a UTF-8 locale).

set -u

PAMU=${1:?usage: bash TEST.sh PATH_TO_PAMU}
case $PAMU in /*) ;; *) PAMU=$PWD/$PAMU ;; esac
[ -x "$PAMU" ] || { echo "not executable: $PAMU" >&2; exit 2; }
E2E_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
TEST_NAME=$(basename "$0" .sh)

WORK=$(mktemp -d /tmp/pamu-e2e.XXXXXX)
SOCK=$WORK/.tmux.sock
TARGET=main
# tmux's idea of character widths and the shell's idea of characters follow the locale.
export LC_ALL=C.UTF-8

e2e_cleanup() {
  local status=$?
  tmux -S "$SOCK" kill-server 2>/dev/null
  # A pamu that still runs gets SIGHUP from kill-server and then deletes its working files
  # (and a sanitizer build may write a report): wait until every pamu started has ended.
  local f pid k
  for f in "$WORK"/.pid.*; do
    [ -s "$f" ] || continue
    pid=$(cat "$f")
    for ((k = 0; k < 100; k++)); do
      _running "$pid" || break
      sleep 0.05
    done
    _running "$pid" && echo "note [$TEST_NAME]: pamu $pid still runs after SIGHUP" >&2
  done
  # A sanitizer build writes its reports to files (they would only garble the screen).
  local r
  for r in "$WORK"/.san.*; do
    [ -e "$r" ] || continue
    echo "FAIL [$TEST_NAME]: sanitizer report $r:" >&2
    cat "$r" >&2
    status=1
  done
  chmod -R u+rwX "$WORK" 2>/dev/null
  rm -rf "$WORK"
  exit "$status"
}
trap e2e_cleanup EXIT

# --- shards ----------------------------------------------------------------------------------
# A long table of cases runs as SHARDS side by side: a script that says "# shards: N" in its
# first lines is registered by ctest N times, with E2E_SHARD=K/N (K from 0). Each case asks
# in_shard, which takes every Nth case from the Kth on; run by hand, every case is in.
SHARD_K=0 SHARD_N=1 _SHARD_AT=-1
if [[ ${E2E_SHARD:-} =~ ^([0-9]+)/([0-9]+)$ ]]; then
  SHARD_K=${BASH_REMATCH[1]} SHARD_N=${BASH_REMATCH[2]}
fi
# in_shard: true when the next case is this shard's. Called once a case, in the script's own
# shell (not in a subshell), in the same order in every shard.
in_shard() {
  _SHARD_AT=$((_SHARD_AT + 1))
  [ $((_SHARD_AT % SHARD_N)) -eq "$SHARD_K" ]
}

# state PID: the process state letter (R, S, T, ...); nothing when there is no such process.
state() {
  local stat
  read -r stat 2>/dev/null <"/proc/$1/stat" || return
  stat=${stat##*) }
  echo "${stat%% *}"
}
# in_state PID LETTER: the process is in that state now. A condition for wait_until: a stop
# reaches a process a moment after its job is reported stopped.
in_state() { [ "$(state "$1")" == "$2" ]; }

# _running PID: the process exists and is not a zombie. not_running PID: the opposite (a
# condition for wait_until).
_running() {
  local s
  s=$(state "$1")
  [ -n "$s" ] && [ "$s" != Z ]
}
not_running() { ! _running "$1"; }

# The configuration's EDITOR is fake-editor.sh, found along PATH in $WORK.
cp "$E2E_DIR/fake-editor.sh" "$WORK/"

tm() { tmux -S "$SOCK" -f /dev/null "$@"; }

# --- fixtures --------------------------------------------------------------------------------

# make_cfg [KEY=VALUE ...] [-KEY ...]: writes $WORK/pamu.cfg.
make_cfg() { python3 "$E2E_DIR/mkfixture.py" cfg "$WORK/pamu.cfg" "$@"; }

# make_log NAME ITEM ...: writes $WORK/NAME; prints "NUMBER KIND LINES BYTES" per message.
make_log() {
  local name=$1
  shift
  python3 "$E2E_DIR/mkfixture.py" log "$WORK/$name" "$@"
}

# snapshot: checksums of every file in $WORK (but those whose names start with a dot);
# unchanged SNAPSHOT: each of them is still there with the same bytes (files made since do not
# count).
snapshot() { (cd "$WORK" && find . -type f ! -name '.*' -print0 | sort -z | xargs -0 md5sum); }
unchanged() { (cd "$WORK" && md5sum -c --quiet --strict <<<"$1" >/dev/null 2>&1); }

# --- running pamu ----------------------------------------------------------------------------

# start_pamu [-n SESSION] [-r ROWS] [-e VAR=VALUE]... [-f KB] [-j] [--] ARG...
# Starts pamu with ARGs in a new tmux session (default name "main", 80 x 25) and makes that
# session the target of the other helpers. The pid of pamu is written to $WORK/.pid.SESSION.
# -f: pamu runs with the soft file-size limit KB, as a user sets it with ulimit -f in the shell.
# -j: pamu runs as a job of a shell with job control; each time it stops (up to five times),
# the shell prints "STOPPED", reads a line and brings the job back to the foreground with fg.
start_pamu() {
  local session=main rows=25 envs=() opt jobs=0 limit=""
  OPTIND=1
  while getopts "n:r:e:f:j" opt; do
    case $opt in
      n) session=$OPTARG ;;
      r) rows=$OPTARG ;;
      e) envs+=("$OPTARG") ;;
      f) limit="ulimit -S -f $(printf %q "$OPTARG"); " ;;
      j) jobs=1 ;;
      *) fail "start_pamu: bad option" ;;
    esac
  done
  shift $((OPTIND - 1))
  local script=$WORK/.run.$session
  local pidfile=$WORK/.pid.$session
  rm -f "$pidfile"
  {
    echo "cd $(printf %q "$WORK") || exit 1"
    [ $jobs == 1 ] && echo 'set -m'
    printf 'bash -c %q %q %q' "${limit}"'echo $$ >"$0"; exec "$@"' "$pidfile" "$PAMU"
    local a
    for a in "$@"; do printf ' %q' "$a"; done
    echo
    echo 'st=$?'
    # 148: stopped by SIGTSTP. Written out, not as a loop: bash leaves a loop when a job of
    # it stops.
    if [ $jobs == 1 ]; then
      local k
      for ((k = 0; k < 5; k++)); do
        echo 'if [ $st == 148 ]; then echo STOPPED; read -r line; fg >/dev/null; st=$?; fi'
      done
    fi
    echo 'echo "EXIT=$st"'
    echo 'while IFS= read -r line; do echo "GOT:$line"; done'
    echo 'exec sleep 100000'
  } >"$script"
  local cmd
  cmd=$(printf '%q ' env -i "HOME=$WORK" "PATH=$WORK:/usr/bin:/bin" LANG=C.UTF-8 \
    TERM=xterm-256color "ASAN_OPTIONS=log_path=$WORK/.san.asan:exitcode=99" \
    "UBSAN_OPTIONS=log_path=$WORK/.san.ubsan:print_stacktrace=1" "${envs[@]}" /bin/bash "$script")
  tm new-session -d -s "$session" -x 80 -y "$rows" "$cmd"
  tm set-option -t "$session" status off
  tm set-window-option -t "$session" window-size manual 2>/dev/null
  tm resize-window -t "$session" -x 80 -y "$rows" 2>/dev/null
  TARGET=$session
}

# resize COLS ROWS: the window of the target session gets that size.
resize() { tm resize-window -t "$TARGET" -x "$1" -y "$2"; }

# use_session NAME: later helpers look at session NAME.
use_session() { TARGET=$1; }

# pamu_pid [SESSION]: the pid of pamu in that session (waits for it to be known).
pamu_pid() {
  local f=$WORK/.pid.${1:-$TARGET} k
  for ((k = 0; k < 200; k++)); do
    [ -s "$f" ] && { cat "$f"; return; }
    sleep 0.05
  done
  fail "no pid of pamu in $f"
}

# --- reading the screen ----------------------------------------------------------------------

screen() { tm capture-pane -p -t "$TARGET"; }
# The screen with its colours and attributes, for comparing a whole view.
look() { tm capture-pane -e -p -t "$TARGET"; }
# pane_is VIEW: the screen is VIEW (a condition for wait_until, looked at again on each call).
pane_is() { test "$(look)" == "$1"; }

# marked_rows FROM TO: the text of screen rows FROM to TO, one a line, with each run of cells in
# the white reverse (the marks of a search, the selection of a list: the terminal's reverse
# video, or a white background) put in [ ], trailing blanks dropped. marked_row N: the same for
# row N.
marked_rows() {
  tm capture-pane -e -p -t "$TARGET" | sed -n "${1},${2}p" | python3 -c '
import re, sys
for line in sys.stdin.read().split("\n")[:-1]:
    out, bg, rev, marked = [], None, False, False
    for tok in re.split(r"(\x1b\[[0-9;]*m)", line):
        if tok.startswith("\x1b["):
            for p in (tok[2:-1].split(";") if tok[2:-1] else ["0"]):
                p = int(p or 0)
                if p in (0, 49) or 40 <= p <= 47 or 100 <= p <= 107:
                    bg = None if p in (0, 49) else p
                if p in (0, 7, 27):
                    rev = p == 7
            continue
        for ch in tok:
            m = (rev and bg is None) or bg in (47, 107)
            if m != marked:
                out.append("[" if m else "]")
                marked = m
            out.append(ch)
    if marked:
        out.append("]")
    print("".join(out).rstrip())
'
}
marked_row() { marked_rows "$1" "$1"; }

# assert_marked ROW EXPECTED: marked_row ROW equals EXPECTED.
assert_marked() {
  local got
  got=$(marked_row "$1")
  [ "$got" == "$2" ] || fail "row $1 marked: expected [$2], got [$got]"
}

# row N: the text of screen row N, trailing blanks dropped.
row() { screen | sed -n "${1}p" | sed 's/[[:space:]]*$//'; }

show_screen() {
  echo "----- screen of $TARGET -----" >&2
  screen | cat -n >&2
  echo "-----------------------------" >&2
}

fail() {
  echo "FAIL [$TEST_NAME]: $*" >&2
  show_screen
  exit 1
}

# check COND-MESSAGE: prints a passed check, to make the log readable.
ok() { echo "ok - $*"; }

# wait_for TEXT [TIMEOUT_S]: until the screen contains TEXT.
wait_for() {
  local text=$1 timeout=${2:-10} k n
  n=$(awk "BEGIN{print int($timeout*20)}")
  for ((k = 0; k < n; k++)); do
    screen | grep -qF -- "$text" && return 0
    sleep 0.05
  done
  fail "timed out waiting for: $text"
}

# wait_gone TEXT [TIMEOUT_S]: until the screen no longer contains TEXT.
wait_gone() {
  local text=$1 timeout=${2:-10} k n
  n=$(awk "BEGIN{print int($timeout*20)}")
  for ((k = 0; k < n; k++)); do
    screen | grep -qF -- "$text" || return 0
    sleep 0.05
  done
  fail "timed out waiting for this to go: $text"
}

# The display-column arithmetic, in the shell itself (it runs for every check): a character
# of East Asian width W or F takes two columns. The renderer draws a character that is
# double-width in Shift-JIS but of ambiguous width in Unicode (such as "‥") as the character
# plus one blank on a terminal that gives it one column; the screen's text is compared with
# that blank folded away, so that expected texts are written as the program means them.

# _w CODEPOINT: sets _W to the display width.
_w() {
  local c=$1
  if ((c < 0x1100)); then
    _W=1
  elif ((c <= 0x115F || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF) ||
    (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
    (c >= 0xA000 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
    (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
    (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || c >= 0x20000)); then
    _W=2
  else
    _W=1
  fi
}

# fold_text TEXT: TEXT with the blank after each one-column non-ASCII character (other than
# half-width katakana) dropped, trailing blanks trimmed.
fold_text() {
  local s=$1 out="" k ch code prev=0
  for ((k = 0; k < ${#s}; k++)); do
    ch=${s:k:1}
    if [ "$ch" == " " ] && ((prev > 0x7F && (prev < 0xFF61 || prev > 0xFF9F))); then
      _w "$prev"
      if ((_W == 1)); then
        prev=32
        continue
      fi
    fi
    printf -v code %d "'$ch"
    prev=$code
    out+=$ch
  done
  printf '%s\n' "${out%"${out##*[! ]}"}"
}

# plain_text TEXT: TEXT with trailing blanks trimmed.
plain_text() {
  local s=$1
  printf '%s\n' "${s%"${s##*[! ]}"}"
}

# text_width TEXT: display columns of TEXT.
text_width() {
  local s=$1 k n=0 code
  for ((k = 0; k < ${#s}; k++)); do
    printf -v code %d "'${s:k:1}"
    _w "$code"
    n=$((n + _W))
  done
  echo "$n"
}

# cols ROW FROM TO: display columns FROM..TO (1-based, inclusive) of screen row ROW, folded.
cols() {
  local s k ch code col=1 out=""
  s=$(row "$1")
  for ((k = 0; k < ${#s} && col <= $3; k++)); do
    ch=${s:k:1}
    printf -v code %d "'$ch"
    _w "$code"
    ((col >= $2)) && out+=$ch
    col=$((col + _W))
  done
  fold_text "$out"
}

# assert_row ROW EXPECTED: the whole row equals EXPECTED (trailing blanks trimmed).
assert_row() {
  local got want
  got=$(fold_text "$(row "$1")")
  want=$(plain_text "$2")
  [ "$got" == "$want" ] || fail "row $1: expected [$want], got [$got]"
}

# assert_cols ROW FROM TO EXPECTED: display columns FROM..TO of the row equal EXPECTED
# (trailing blanks of both ignored, so "" means the columns are blank).
assert_cols() {
  local got want
  got=$(cols "$1" "$2" "$3")
  want=$(plain_text "$4")
  [ "$got" == "$want" ] || fail "row $1 cols $2-$3: expected [$want], got [$got]"
}

# assert_at ROW COL TEXT: TEXT stands on row ROW from display column COL on.
assert_at() {
  local w
  w=$(text_width "$3")
  assert_cols "$1" "$2" $(($2 + w - 1)) "$3"
}

# wait_for_row ROW TEXT [TIMEOUT_S]: until row ROW contains TEXT.
wait_for_row() {
  local r=$1 text=$2 timeout=${3:-10} k n
  n=$(awk "BEGIN{print int($timeout*20)}")
  for ((k = 0; k < n; k++)); do
    row "$r" | grep -qF -- "$text" && return 0
    sleep 0.05
  done
  fail "timed out waiting for row $r to contain: $text"
}

# wait_for_at ROW COL TEXT [TIMEOUT_S]: until TEXT stands at (ROW, COL).
wait_for_at() {
  local r=$1 c=$2 text=$3 timeout=${4:-10} k n w want
  w=$(text_width "$text")
  want=$(plain_text "$text")
  n=$(awk "BEGIN{print int($timeout*10)}")
  for ((k = 0; k < n; k++)); do
    [ "$(cols "$r" "$c" $((c + w - 1)))" == "$want" ] && return 0
    sleep 0.1
  done
  fail "timed out waiting for [$text] at row $r col $c"
}

# wait_until TIMEOUT_S WHAT COMMAND...: until COMMAND succeeds; WHAT names it in the failure.
wait_until() {
  local timeout=$1 what=$2 k n
  shift 2
  n=$(awk "BEGIN{print int($timeout*20)}")
  for ((k = 0; k < n; k++)); do
    "$@" && return 0
    sleep 0.05
  done
  fail "timed out waiting for $what"
}

# assert_screen_has TEXT / assert_screen_lacks TEXT
assert_screen_has() { screen | grep -qF -- "$1" || fail "screen lacks: $1"; }
assert_screen_lacks() { screen | grep -qF -- "$1" && fail "screen shows: $1"; return 0; }

# assert_exit STATUS: waits until pamu has ended and checks its exit status.
assert_exit() {
  wait_for "EXIT=" "${2:-10}"
  screen | grep -qx "EXIT=$1" || fail "expected exit status $1"
}

# quit_pamu: ends pamu through the quit question, answered y, and checks it ended with status 1.
quit_pamu() {
  send_keys Escape
  wait_for "終了しますか？"
  send_keys y
  assert_exit 1
}

# pane_flag NAME: a tmux pane format flag (alternate_on, cursor_flag, mouse_any_flag, ...).
pane_flag() { tm display-message -p -t "$TARGET" "#{$1}"; }

# assert_normal_modes [WHEN]: the terminal is in its normal modes: main screen, cursor shown,
# no mouse reporting. WHEN ends a failure's message (e.g. "while stopped").
assert_normal_modes() {
  local when=${1:+ $1}
  [ "$(pane_flag alternate_on)" == 0 ] || fail "still on the alternate screen$when"
  [ "$(pane_flag cursor_flag)" == 1 ] || fail "cursor still hidden$when"
  [ "$(pane_flag mouse_any_flag)" == 0 ] || fail "mouse reporting still on$when"
}

# assert_terminal_sane: after pamu ended, the terminal is back in its normal mode: main
# screen, cursor shown, no mouse reporting, and typed text is echoed by the line discipline
# and arrives as a whole line.
assert_terminal_sane() {
  assert_normal_modes
  local word=sane$$
  send_text "$word"
  send_keys Enter
  wait_for "GOT:$word" 5
  screen | grep -qx -- "$word" || fail "typed text was not echoed"
}

# --- input -----------------------------------------------------------------------------------

# send_keys KEY...: tmux key names (Right, Left, Up, Down, S-Up, C-Down, Enter, BSpace,
# Escape, Home, F1) or single characters.
send_keys() { tm send-keys -t "$TARGET" "$@"; }

# send_text TEXT: literal text.
send_text() { tm send-keys -t "$TARGET" -l -- "$1"; }

# send_raw STRING: bytes given as a printf format (e.g. '\033[<0;40;12M').
send_raw() {
  local hex
  hex=$(printf "$1" | od -An -tx1 | tr -s ' \n' ' ')
  # shellcheck disable=SC2086
  tm send-keys -t "$TARGET" -H $hex
}

# Mouse reports as an xterm sends them with SGR encoding; COL and ROW are 1-based cells. A
# click's press and release go in one write, as a terminal sends a quick click: when the press
# ends the program, its release must not arrive after the shell has the terminal again.
mouse_left_click() { send_raw "\033[<0;$1;$2M\033[<0;$1;$2m"; }
mouse_right_click() { send_raw "\033[<2;$1;$2M\033[<2;$1;$2m"; }
mouse_move() { send_raw "\033[<35;$1;$2M"; }

# keys_handled: a check that keys did NOTHING has no text of their own to wait for, so it waits
# for a marker instead: ESC brings up the quit box, a second ESC cancels it, and the box is
# waited for to come and to go. pamu reads its input in order, so once the box has gone every
# key and click sent before it has been handled and drawn, and the cancelled box gives the
# screen back as it was. Works wherever ESC asks to quit (the title screen and the viewer);
# had an earlier key opened a prompt of its own, that prompt takes the first ESC, and the box
# either never comes or does not go: the test fails.
keys_handled() {
  send_keys Escape
  wait_for "終了しますか？"
  send_keys Escape
  wait_gone "終了しますか？"
}

# input_taken: the program on the pane has read everything sent to it so far: its terminal
# holds no unread input. For a state in which keys show nothing at all (the window too small);
# the look-up of the pane's terminal is itself a command to tmux, which has written the keys of
# the commands before it by then. A condition for wait_until.
input_taken() {
  python3 - "$(tm display-message -p -t "$TARGET" '#{pane_tty}')" <<'PY'
import array, fcntl, os, sys, termios
fd = os.open(sys.argv[1], os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
waiting = array.array("i", [0])
fcntl.ioctl(fd, termios.FIONREAD, waiting)
sys.exit(0 if waiting[0] == 0 else 1)
PY
}

# let_time_pass SECONDS: only for checks about time itself (that something does not appear
# as the seconds go by); never to wait for pamu to handle what was sent.
let_time_pass() { sleep "$1"; }

# file_size PATH
file_size() { stat -c %s "$1"; }
