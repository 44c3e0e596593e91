# Searching: "/" with a Japanese text finds the message and marks every match in reverse video;
# "n" and "N" go between the matches within a message and across messages, and say so in the
# status bar at the ends; a text never matches across a double-width character's boundary;
# ESC at the prompt gives the view back. A log whose matches all lie where the screen does not
# show them: the search passes over them all, and ESC stops it, never reaching
# the viewer as the quit command.
source "$(dirname "$0")/lib.sh" "$@"

# Without the wrap, so that the ends of the log stop the search (the wrap has cases of its own).
make_cfg CLOCK=0 SEARCH_WRAP=0 >/dev/null
# 1: the text on two rows, twice on the second; 2: not at all; 3: a mail; 4: "ｃA" (the bytes
# 0x82 0x83 0x41, which hold those of "ア", 0x83 0x41, across the boundary); 5: once.
make_log test.log banner "boardtext:1:1:一行目/目印がここに/三行目 目印 と 目印" board:2:3 mail:2 \
  "boardtext:3:12:ｃAの行/ほかの行" "boardtext:4:1:最後の目印" bye >/dev/null

# counter N: the status bar shows message N of 5.
counter() { wait_for_at 1 65 "$(printf '%5d/%5d' "$1" 5)"; }
# notice TEXT: the clock's place of the status bar (columns 23 to 32) holds TEXT.
notice() { wait_for_at 1 23 "$1"; }
# search TEXT: "/", the text typed, RET.
search() {
  send_keys /
  wait_for_row 2 "検索する文字列>"
  send_text "$1"
  wait_for_row 2 "検索する文字列>$1"
  send_keys Enter
}

start_pamu test.log
wait_for "合計"

search "目印"
counter 1
wait_for_row 2 "Message  #   1"
assert_marked 4 "一行目"
assert_marked 5 "[目印]がここに"
assert_marked 6 "三行目 [目印] と [目印]"
assert_cols 1 23 32 " 1/2"
ok "/ with a Japanese text shows message 1, every match marked, the first of two that hold it"

# The two further matches of message 1, then message 5 (the others hold none).
send_keys n n
keys_handled
counter 1
send_keys n
counter 5
wait_for_row 2 "Message  #   4"
assert_marked 4 "最後の[目印]"
send_keys n
notice " 以降なし "
wait_for_row 2 "Message  #   4"
counter 5
ok "n within message 1, then across to message 5; past the last match the bar says so"

send_keys N
counter 1
assert_cols 1 23 32 " 1/2"
assert_marked 6 "三行目 [目印] と [目印]"
send_keys N N N
notice " 以前なし "
counter 1
ok "N back across the messages to the first match; before it the bar says so"

keys_handled  # takes the notice away
view=$(look)
send_keys /
wait_for_row 2 "検索する文字列>"
send_text "ア"
send_keys Escape
wait_until 5 "the view back after ESC" pane_is "$view"
ok "ESC at the prompt gives the view back"

search "ア"
notice " 以降なし "
counter 1
search "ｃA"
counter 4
assert_marked 4 "[ｃA]の行"
ok "ア does not match across the boundary in ｃA; ｃA itself is found"

quit_pamu

# 300 000 messages, each with the text past the 79 bytes of its first header line that the
# screen shows, and a last one with it only past row 298, at the log's end: every match is
# passed over, one at a time, and no stretch of the file without a match is left at the end.
# So many that the counting pass lasts longer than the wait that tells a lone ESC from the
# start of a key's sequence (on an idle machine 100 000 took less).
python3 "$E2E_DIR/mkfixture.py" hiddenlog "$WORK/hidden.log" 300000 "目印"
start_pamu -n hidden hidden.log
wait_for "合計 300k 個の書き込みがありました." 60
# ESC typed with the RET that starts the search.
send_keys /
wait_for_row 2 "検索する文字列>"
send_text "目印"
wait_for_row 2 "検索する文字列>目印"
send_keys Enter Escape
notice " 検索中止 "
# The next key is the viewer's: a quit box that ESC had brought up would take it.
send_keys Right
wait_for_row 2 "Message  #   1"
assert_screen_lacks "終了しますか？"
ok "ESC stops a search that passes over matches the screen does not show; it brings no quit box"

# The same search to its end: it finds none that the screen shows. (Its counting pass passes
# over the 300 000 matches in little more than a tenth of a second, too soon for the progress,
# which the unit tests show with a clock of their own.)
send_keys n
wait_for_at 1 23 " 以降なし " 120
wait_for_row 2 "Message  #   1"
ok "a search that passes over matches the screen does not show finds none"
quit_pamu
