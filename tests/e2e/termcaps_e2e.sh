# What the terminal can do: a terminal whose terminfo entry has no mouse capability (a VT100)
# gets no mouse sequences at all and no "M" mark, the log selector shows its keys-only bar; an
# xterm gets any-motion SGR reporting and the mark. A window too small at start is told so
# before anything else is drawn. Every byte pamu writes is recorded on a terminal of its own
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
  ok "TERM=$term: mark [${want_mark}], mouse reporting flag $want_flag, modes turned on: [${modes//$'\n'/ }]"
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
