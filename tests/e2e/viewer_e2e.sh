# The message viewer: paging by keys and clicks, the status counters, a board message and a
# mail at their rows, scrolling a 40-line message by 1, 2 and 4 rows, and both ways of
# quitting; on 25 and on 30 rows.
source "$(dirname "$0")/lib.sh" "$@"

make_cfg CLOCK=0 QUICK_END=0 >/dev/null
# Message 1: board message with 40 body lines; 2: a mail with 2; 3: a board message with 3.
mapfile -t STATS < <(make_log test.log banner board:12:3:40 mail:2 board:13:1:3 bye)
W=$WORK/pamu_w.tmp
P=$WORK/pamu_p.tmp

# status N: the counters of message N in the status bar.
status() {
  local lines bytes
  read -r _ _ lines bytes <<<"${STATS[$(($1 - 1))]}"
  assert_cols 1 50 53 "$(printf '%3dL' "$lines")"
  assert_cols 1 56 62 "$(printf '%6dB' "$bytes")"
  assert_cols 1 65 75 "$(printf '%5d/%5d' "$1" 3)"
}

# body K [TAG]: the text of body line K of board message 12 (or of TAG).
body() { printf '%s 本文 %03d あいうえお abcdefg' "${2:-B12}" "$1"; }

# shows TOP [LAST_ROW]: the 40-line message is shown from buff[TOP] on: screen row r holds
# buff[TOP + r - 2], where buff[1] and buff[2] are the header and body line k is buff[k + 2].
buff_line() {
  case $1 in
    1) echo "Message  #  12 95/01/05 SYS00012 そらきん12" ;;
    2) echo "Date 1995/01/05 12:34  Board    03:雑談ボード" ;;
    *) body $(($1 - 2)) ;;
  esac
}
shows() {
  local top=$1 last=${2:-24}
  wait_for_row 2 "$(buff_line "$top")" 5
  assert_row 2 "$(buff_line "$top")"
  assert_row "$last" "$(buff_line $((top + last - 2)))"
}

start_pamu test.log
wait_for "合計"

# Nothing is shown yet: back and the commands that need a message do nothing.
send_keys Left r W c S
keys_handled
assert_cols 1 65 75 "    0/    0"
assert_screen_has "'ぱむちゃん'"
ok "before the first message, back and R W C S do nothing"

send_keys Right
wait_for "B12 本文 001"
shows 1
assert_row 3 "$(buff_line 2)"
assert_row 4 "$(body 1)"
assert_row 25 ""
status 1
assert_screen_lacks "'ぱむちゃん'"
ok "message 1 on rows 2-24, counters in the bar"

# Scrolling by 1 with the arrows and the keypad digits, by 2 with SHIFT, by 4 with CTRL.
for step in "Down 2" "2 3" "Up 2" "8 1" "S-Down 3" "C-Down 7" "S-Up 5" "C-Up 1" "8 1" \
  "Down 2" "2 3" "C-Up 2" "S-Up 1"; do
  read -r key top <<<"$step"
  send_keys "$key"
  shows "$top"
done
ok "scrolling steps of 1, 2 and 4 rows, CTRL+up at top 3 gives 1 row"

# Down to the end and not beyond: the last line stays on row 24.
for ((k = 0; k < 25; k++)); do send_keys Down; done
wait_for_row 24 "$(body 40)"
keys_handled
shows 20
send_keys Down S-Down C-Down 2
keys_handled
shows 20
ok "scrolling stops with the last line on row 24"

# Near the end CTRL with too few lines left for 4 rows gives a 1-row step.
send_keys Up Up Up
shows 17
send_keys C-Down
shows 18
ok "CTRL+down with 3 lines left scrolls 1 row"

# A function key does nothing, and its characters are not taken as commands.
before=$(screen)
send_keys F1 F2 F5 F12
keys_handled
[ "$(screen)" == "$before" ] || fail "a function key changed the screen"
# Q without QUICK_END does nothing either.
send_keys q Q
keys_handled
[ "$(screen)" == "$before" ] || fail "Q without QUICK_END changed the screen"
ok "F1 F2 F5 F12 and Q (QUICK_END 0) do nothing"

# Next with 6: the mail. Its three header rows, then the body.
send_keys 6
wait_for "ML1 本文 001"
assert_row 2 "Private Message  from    ABC00001 95/01/06 21:01"
assert_row 3 "To: SYS00001 (Sorakin)"
assert_row 4 "Title お元気ですか 1"
assert_row 5 "$(body 1 ML1)"
assert_row 6 "$(body 2 ML1)"
assert_row 7 ""
status 2
# A message that fits the area does not scroll.
before=$(screen)
send_keys Down 2 Up
keys_handled
assert_row 2 "Private Message  from    ABC00001 95/01/06 21:01"
[ "$(screen)" == "$before" ] || fail "scrolling keys moved a message that fits the area"
ok "the mail at its rows; a short message does not scroll"

send_keys Enter
wait_for "B13 本文 001"
assert_row 2 "Message  #  13 95/01/05 SYS00013 そらきん13"
assert_row 3 "Date 1995/01/05 12:34  Board    01:General"
assert_row 4 "$(body 1 B13)"
assert_row 6 "$(body 3 B13)"
status 3
send_keys Right Enter 6
keys_handled
status 3
assert_row 4 "$(body 1 B13)"
ok "Enter shows message 3; on the last message next does nothing"

send_keys BSpace
wait_for "ML1 本文 001"
status 2
send_keys 4
wait_for "B12 本文 001"
shows 1
status 1
send_keys Left BSpace 4
keys_handled
status 1
ok "BS and 4 go back; on message 1 back does nothing"

# Clicks: right is next, left is previous.
mouse_right_click 40 12
wait_for "ML1 本文 001"
status 2
mouse_left_click 40 12
wait_for "B12 本文 001"
status 1
ok "right click next, left click previous"

# Moving the mouse by a row is one scroll step; so is a notch of the wheel. The pointer is
# on row 12 already, so a move there is no step. SHIFT+down, which leaves the pointer alone,
# shows that the move was handled: top 3 is two rows on from 1 (a wrong step would give 4).
mouse_move 40 12
send_keys S-Down
shows 3
send_keys S-Up
shows 1
mouse_move 40 13
shows 2
mouse_move 40 14
shows 3
mouse_move 40 13
shows 2
send_raw '\033[<65;40;13M'
shows 3
send_raw '\033[<64;40;13M'
shows 2
send_raw '\033[<64;40;13M'
shows 1
ok "mouse movement and the wheel scroll one row per step"

# ESC asks; ESC again cancels and gives the message back; then ESC and Y quit.
send_keys Escape
wait_for "終了しますか？"
send_keys Escape
wait_gone "終了しますか？"
shows 1
status 1
send_keys Escape
wait_for "終了しますか？"
send_keys Y
assert_exit 1
[ ! -e "$W" ] && [ ! -e "$P" ] || fail "working files left after the quit"
ok "ESC ESC cancels, ESC Y quits and deletes the working files"

# --- 80 x 30: the message area reaches row 29; Q quits at once with QUICK_END 1 -------------
make_cfg CLOCK=0 QUICK_END=1 >/dev/null
start_pamu -n tall -r 30 test.log
wait_for "合計"
send_keys Right
wait_for "B12 本文 001"
shows 1 29
assert_row 30 ""
status 1
for ((k = 0; k < 20; k++)); do send_keys Down; done
wait_for_row 29 "$(body 40)"
keys_handled
shows 15 29
send_keys Up
shows 14 29
ok "80x30: rows 2-29 show the message, scrolling stops with the last line on row 29"

send_keys Q
assert_exit 1
[ ! -e "$W" ] && [ ! -e "$P" ] || fail "working files left after Q"
assert_terminal_sane
ok "Q quits at once with QUICK_END 1"
