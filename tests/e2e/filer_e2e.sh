# Started without a log, the reader lists the logs of LOGDIR sorted by name with their sizes,
# moves with the arrows and the mouse and opens the chosen one (a name with a space too); an
# empty directory and ESC end the program with their messages.
source "$(dirname "$0")/lib.sh" "$@"

make_cfg CLOCK=0 LOGDIR=logs LOG_SIZE=1 >/dev/null
mkdir -p "$WORK/logs" "$WORK/logs/sub.log" "$WORK/empty"
make_log "logs/b.log" banner board:12:3:3 bye >/dev/null
make_log "logs/A.LOG" banner board:12:3:4 bye >/dev/null
make_log "logs/my log.log" banner board:12:3:5 mail:2 bye >/dev/null
make_log "logs/.hidden.log" banner board:12:3:5 bye >/dev/null
make_log "logs/c.txt" banner board:12:3:5 bye >/dev/null

entry() { printf '%-12s%9d' "$1" "$(file_size "$WORK/logs/$1")"; }
MOUSE_BAR="  [ ↑,↓(Up,Down):ログ選択 , RET(Left):ログ決定 , ESC(Right):ぱむちゃん終了 ]"

start_pamu
wait_for "ログ決定"
assert_row 25 "$MOUSE_BAR"
for ((r = 2; r <= 12; r++)); do assert_row "$r" ""; done
assert_row 13 "$(entry A.LOG)"
assert_row 14 "$(entry b.log)"
assert_row 15 "$(entry "my log.log")"
assert_row 16 ""
ok "the logs sorted by name with their sizes, the first one selected"

send_keys Down
wait_for_row 13 "b.log"
assert_row 12 "$(entry A.LOG)"
assert_row 14 "$(entry "my log.log")"
send_keys Up
wait_for_row 13 "A.LOG"
# The mouse: a report to start from, then two rows down.
mouse_move 40 10
mouse_move 40 11
wait_for_row 13 "b.log"
mouse_move 40 12
wait_for_row 13 "my log.log"
# Down on the last file does nothing; RET opens the selected one.
send_keys Down Down Enter
wait_for "合計"
assert_cols 1 35 46 "my log.log"
send_keys Right
wait_for "B12 本文 005"
quit_pamu
ok "moves by keys and mouse, opens the file with a space in its name"

# ESC and a right click end the program on a cleared screen.
start_pamu -n esc
wait_for "ログ決定"
send_keys Escape
assert_exit 1
assert_screen_lacks "A.LOG"
start_pamu -n right
wait_for "ログ決定"
mouse_right_click 40 13
assert_exit 1
assert_screen_lacks "A.LOG"
ok "ESC and the right button end the selector"

# No log in the directory.
make_cfg CLOCK=0 LOGDIR=empty/ LOG_SIZE=1 >/dev/null
start_pamu -n empty
assert_exit 1
assert_row 1 "empty/ のディレクトリを検索した結果、"
assert_row 2 "        .LOG の拡張子を持つファイルが見つかりませんでした;_;"
ok "an empty directory ends with its message"
