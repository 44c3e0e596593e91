# What the terminal can do: a terminal whose terminfo entry has no mouse capability (a VT100)
# gets no mouse sequences at all, neither to turn a mode on nor off (at a hand-over to the
# editor, at the quit, at a signal's end), and no "M" mark; the log selector shows its keys-only
# bar. An xterm gets any-motion SGR reporting and the mark, and the modes turned off each time
# the terminal goes to another program or back to the shell. A window too small at start is told
# so before anything else is drawn. Every byte pamu writes is recorded on a terminal of its own
# between pamu and the pane (script(1)), which passes the window size on.
source "$(dirname "$0")/lib.sh" "$@"

command -v script >/dev/null || {
  echo "skip: script(1) is not installed"
  exit 0
}

REAL_PAMU=$PAMU
PAMU=$WORK/recorded-pamu
cat >"$PAMU" <<EOF
#!/bin/bash
# pamu with its output recorded in \$REC.
exec script -q -f -e -c "\$(printf '%q ' $(printf %q "$REAL_PAMU") "\$@")" "\$REC"
EOF
chmod +x "$PAMU"

make_cfg CLOCK=0 LOGDIR=logs >/dev/null
mkdir -p "$WORK/logs"
make_log logs/test.log banner board:12:3:30 mail:2 bye >/dev/null

MOUSE_BAR="  [ ↑,↓(Up,Down):ログ選択 , RET(Left):ログ決定 , ESC(Right):ぱむちゃん終了 ]"
KEYS_BAR="   [ '↑' '↓':ログファイル選択 , RET:ログファイル決定 , ESC:ぱむちゃん終了 ]"

# recorded FILE: what pamu wrote, without the lines script(1) adds around it.
recorded() { sed '1d; /^Script done on /d' "$1"; }
# mouse_modes FILE: the mouse reporting modes the recording turns on, one per line.
mouse_modes() { recorded "$1" | grep -ao $'\e\[?\(9\|100[0-6]\|1015\)h' | cat -v | sort -u; }
# mouse_seqs FILE: every sequence of the recording that turns a mouse (or focus) report mode on
# or off, in order, as "1003h" or "1006l", one per line.
mouse_seqs() { recorded "$1" | grep -ao $'\e\[?\(9\|100[0-6]\|1015\)[hl]' | cut -c4-; }
# check_mouse_seqs TERM FILE WHAT: a VT100 got none; an xterm got the modes turned off after
# each time they were turned on, the last time included.
check_mouse_seqs() {
  local seqs
  seqs=$(mouse_seqs "$2" | tr '\n' ' ')
  if [ "$1" == vt100 ]; then
    [ -z "$seqs" ] || fail "TERM=vt100 got mouse sequences $3: $seqs"
  else
    # Each "1003h 1006h" is followed, before the next one and at the end, by both turned off.
    python3 - "$seqs" <<'PY' || fail "TERM=$1: the mouse not turned off $3: $seqs"
import sys
seqs, on = sys.argv[1].split(), False
for s in seqs:
    if s.endswith("h"):
        on = True
        off = set()
    elif on:
        off.add(s)
        if {"1003l", "1006l"} <= off:
            on = False
sys.exit(1 if on or not seqs else 0)
PY
  fi
}

for term in vt100 xterm-256color; do
  rec=$WORK/rec.$term
  start_pamu -n "s$term" -e "TERM=$term" -e "REC=$rec"
  wait_for "ぱむちゃん終了"
  if [ $term == vt100 ]; then assert_row 25 "$KEYS_BAR"; else assert_row 25 "$MOUSE_BAR"; fi
  send_keys Enter
  wait_for "合計"
  send_keys Right
  wait_for "B12 本文 001"
  want_flag=1 want_mark=M
  [ $term == vt100 ] && want_flag=0 want_mark=""
  assert_cols 1 79 79 "$want_mark"
  # A hand-over to the editor (which appends its line and ends) and back.
  send_keys r
  wait_for "書き込みますか？"
  send_keys Escape
  wait_for_row 2 "Message  #  12"
  for f in mouse_any_flag mouse_sgr_flag mouse_standard_flag mouse_button_flag; do
    want=$want_flag
    # Any-motion tracking is asked for, which tmux does not count as button tracking.
    [ $f == mouse_standard_flag ] || [ $f == mouse_button_flag ] && want=0
    [ "$(pane_flag $f)" == "$want" ] || fail "TERM=$term: $f is $(pane_flag $f), not $want"
  done
  # The quit box, then the end: nothing of the run turns a mouse mode on for the VT100.
  send_keys Escape
  wait_for "終了しますか？"
  send_keys y
  assert_exit 1
  assert_terminal_sane
  modes=$(mouse_modes "$rec")
  if [ $term == vt100 ]; then
    [ -z "$modes" ] || fail "TERM=vt100 got mouse modes: $modes"
  else
    [ "$modes" == "$(printf '^[[?1003h\n^[[?1006h')" ] || fail "TERM=$term got mouse modes: $modes"
  fi
  check_mouse_seqs $term "$rec" "at the editor and the quit"
  ok "TERM=$term: mark [${want_mark}], mouse reporting flag $want_flag," \
    "modes turned on: [${modes//$'\n'/ }], turned off only after that"
done

# The end by a signal while the editor has the terminal: the restore of the signal handler.
cat >"$WORK/hold-editor.sh" <<'SH'
#!/bin/sh
echo $$ >"$HOME/editor.pid"
echo "EDITOR HOLDS $1"
exec sleep 1000
SH
chmod +x "$WORK/hold-editor.sh"
make_cfg CLOCK=0 LOGDIR=logs EDITOR=hold-editor.sh >/dev/null
for term in vt100 xterm-256color; do
  rec=$WORK/rec.term.$term
  rm -f "$WORK/editor.pid"
  start_pamu -n "t$term" -e "TERM=$term" -e "REC=$rec" logs/test.log
  wait_for "合計"
  send_keys Right
  wait_for "B12 本文 001"
  send_keys r
  wait_for "EDITOR HOLDS"
  # pamu runs under script(1), whose pid the pid file holds: pamu is the editor's parent.
  read -r _ _ _ reader _ <"/proc/$(cat "$WORK/editor.pid")/stat"
  [ "$(cat "/proc/$reader/comm")" == pamu ] || fail "the editor's parent is no pamu: [$reader]"
  kill -TERM "$reader"
  assert_exit 1
  assert_terminal_sane
  check_mouse_seqs $term "$rec" "at SIGTERM during the editor"
  ok "TERM=$term: SIGTERM while the editor runs turns off only the mouse modes that were on"
done

# --- too small at start: the notice is the first thing drawn -----------------------------------
rec=$WORK/rec.small
start_pamu -n small -r 24 -e TERM=vt100 -e "REC=$rec"
wait_for "端末が小さすぎます"
tm resize-window -t "$TARGET" -x 80 -y 25
wait_for "ぱむちゃん終了"
# The visible text of the recording, escape sequences and control bytes dropped, starts with
# the notice: no title, selector or bar came before it.
first=$(recorded "$rec" | python3 -c '
import re, sys
data = sys.stdin.buffer.read().decode("utf-8", "replace")
data = re.sub(r"\x1b\[[0-?]*[ -/]*[@-~]|\x1b[()][0-9A-Za-z]|\x1b[=>78]|[\x00-\x1f]", "", data)
print(data[:40])')
case $first in
  "端末が小さすぎます: 80x25 以上に広げてください (いま 80x24)"*) ;;
  *) fail "the first text drawn is not the notice: [$first]" ;;
esac
send_keys Enter
wait_for "合計"
send_keys Escape
wait_for "終了しますか？"
send_keys y
assert_exit 1
assert_terminal_sane
ok "too small at start: the notice comes before anything else"
