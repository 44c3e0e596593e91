# The message list: "L" shows one row per message with the shown one selected, the keys and the
# mouse move the selection, RET or a left click opens the selected message, ESC or a right
# click gives the view back as it was.
source "$(dirname "$0")/lib.sh" "$@"

make_cfg CLOCK=0 >/dev/null
make_log test.log banner board:12:3:40 mail:2 board:13:1:3 inet:taro@example.jp:2 bye >/dev/null

# The rows of the list, as "L" shows them.
ROW1="      1 ボード 03 #12              95/01/05 SYS00012 そらきん12              40L"
ROW2="      2 メール お元気ですか 1      95/01/06 ABC00001                          3L"
ROW3="      3 ボード 01 #13              95/01/05 SYS00013 そらきん13               3L"
ROW4="      4 メール お元気ですか 2      95/01/06 Internet taro@example.jp          4L"

# selected N: list row N (screen row N + 2) is the selected one, the others are not.
selected() {
  local k want="" rows=("$ROW1" "$ROW2" "$ROW3" "$ROW4")
  for k in 1 2 3 4; do
    if [ "$k" == "$1" ]; then want+="[${rows[k - 1]}]"$'\n'; else want+="${rows[k - 1]}"$'\n'; fi
  done
  wait_until 5 "row $1 selected" test "$(marked_rows 3 6)"$'\n' == "$want"
}

start_pamu test.log
wait_for "合計"
send_keys Right Down Down
wait_for_row 2 "B12 本文 001"
view=$(look)

send_keys L
wait_for_row 2 "番号 種類"
assert_row 2 "   番号 種類   ボード #番号/題名   日付     ID       ハンドル/アドレス      行数"
selected 1
assert_row 7 ""
wait_for_row 25 "RET(Left):表示"
ok "L lists the messages, the shown one selected"

send_keys Down
selected 2
send_keys End
selected 4
send_keys Up
selected 3
send_keys Home
selected 1
send_keys PageDown
selected 4
send_keys PageUp
selected 1
ok "the arrows, End, Home, PageDown and PageUp move the selection"

send_keys Escape
wait_until 5 "the view back after ESC" pane_is "$view"
ok "ESC gives the view back as it was"

send_keys L
wait_for_row 2 "番号 種類"
send_keys Down Enter
wait_for_at 1 65 "    2/    4"
assert_row 2 "Private Message  from    ABC00001 95/01/06 21:01"
assert_row 5 "ML1 本文 001 あいうえお abcdefg"
ok "RET opens the selected message"

# With the mouse: the wheel steps, a left click opens, a right click leaves.
send_keys L
wait_for_row 2 "番号 種類"
selected 2
send_raw '\033[<65;40;12M'
selected 3
view=$(look)
send_raw '\033[<64;40;12M'
selected 2
send_raw '\033[<65;40;12M'
selected 3
mouse_left_click 40 12
wait_for_at 1 65 "    3/    4"
assert_row 2 "Message  #  13 95/01/05 SYS00013 そらきん13"
view=$(look)
send_keys L
wait_for_row 2 "番号 種類"
selected 3
mouse_right_click 40 12
wait_until 5 "the view back after a right click" pane_is "$view"
ok "the wheel moves, a left click opens, a right click gives the view back"

quit_pamu
