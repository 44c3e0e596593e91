# The real terminal: a window smaller than 80 x 25 gets one clear line until it grows, a
# resize repaints, a wider and taller window keeps the 80-column layout, and control bytes
# from a log never reach the terminal.
source "$(dirname "$0")/lib.sh" "$@"

make_cfg CLOCK=0 QUICK_END=1 >/dev/null
make_log test.log banner board:12:3:30 mail:2 bye >/dev/null

# --- started in 80 x 24: the notice, then the title once the window is large enough ----------
start_pamu -r 24 test.log
wait_for "端末が小さすぎます"
assert_screen_lacks "PAMU v1.08"
resize 80 25
wait_for "合計    2 個の書き込みがありました."
assert_cols 1 1 22 " PAMU v1.08 by Sorakin"
ok "80x24: one clear line until the window is 80x25"

# --- a window narrower than the line: the line is broken so that the size still shows ------
resize 30 20
wait_for_row 3 "(いま 30x20)"
assert_row 1 "端末が小さすぎます: 80x25"
assert_row 2 "以上に広げてください"
resize 80 25
wait_for "合計    2 個の書き込みがありました."
ok "30x20: the line broken to the width, the size on its last row"

# --- made smaller while a message is shown, then large again: repainted as it was ----------
send_keys Right
wait_for "B12 本文 001"
send_keys Down
wait_for_row 2 "Date 1995/01/05"
before=$(screen)
resize 70 25
wait_for "端末が小さすぎます"
resize 80 25
wait_for "B12 本文 001"
wait_for_row 1 "PAMU v1.08"
[ "$(screen)" == "$before" ] || {
  echo "$before" >&2
  fail "the screen after growing again differs from the one before"
}
# And the program still works: scrolling goes on from where it was.
send_keys Up
wait_for_row 2 "Message  #  12"
ok "shrunk and grown again: the same screen, the viewer goes on"
send_keys q
assert_exit 1

# --- while too small no command runs: r and Y write nothing; Q of QUICK_END still quits ------
start_pamu -n blind -e "FAKE_EDITOR_LOG=$WORK/editor.log" test.log
wait_for "合計"
send_keys Right
wait_for "B12 本文 001"
view=$(look)
resize 80 24
wait_for "端末が小さすぎます"
send_keys r y Y Enter Right
mouse_right_click 40 12
wait_until 5 "the keys to be read" input_taken
resize 80 25
wait_until 5 "the view to be repainted" pane_is "$view"
[ ! -e "$WORK/editor.log" ] || fail "the editor ran while the window was too small"
[ ! -e "$WORK/UPLOAD.TXT" ] || fail "an entry was written while the window was too small"
send_keys Right
wait_for "ML1 本文 001"
ok "too small: r, Y, RET, → and a click are no commands; the view comes back as it was"
resize 80 24
wait_for "端末が小さすぎます"
send_keys q
assert_exit 1
assert_terminal_sane
ok "too small: Q still ends the program with QUICK_END=1"

# --- ESC while the window is too small ends the program ---------------------------------------
start_pamu -n esc -r 20 test.log
wait_for "端末が小さすぎます"
send_keys Escape
assert_exit 1
assert_terminal_sane
ok "ESC in a too-small window ends the program, terminal restored"

# --- 100 x 30: the layout stays 80 columns wide, the area reaches row 29 ----------------------
start_pamu -n wide -r 30 test.log
resize 100 30
wait_for "合計"
send_keys Right
wait_for "B12 本文 001"
assert_cols 1 1 22 " PAMU v1.08 by Sorakin"
assert_cols 1 65 80 "    1/    2 ]QM"
assert_cols 1 81 100 ""
assert_row 29 "B12 本文 026 あいうえお abcdefg"
ok "100x30: 80-column layout"
send_keys q
assert_exit 1

# --- control bytes and escape sequences inside a log are shown harmlessly --------------------
printf '%s\r\n' "Message  #   1 95/01/05 SYS00001 evil" \
  "Date 1995/01/05 12:34  Board    01:General" \
  $'before \e]2;PWNED\a after' $'\e[2J\e[31mred\e[?1049l' "last line" \
  "[RET]:next" >"$WORK/evil.log"
title_before=$(pane_flag pane_title)
start_pamu -n evil evil.log
wait_for "合計"
send_keys Right
wait_for "last line"
# Once the quit box has come and gone, the terminal has taken in all of the message's drawing.
keys_handled
[ "$(pane_flag pane_title)" == "$title_before" ] || fail "the log retitled the terminal"
[ "$(pane_flag alternate_on)" == 1 ] || fail "the log switched the terminal's screen"
assert_row 2 "Message  #   1 95/01/05 SYS00001 evil"
# The title and the other sequences show nothing, the colour is the renderer's own.
assert_row 4 "before  after"
assert_row 5 "red"
assert_row 6 "last line"
ok "escape sequences from the log act on nothing, never sent"
send_keys q
assert_exit 1
