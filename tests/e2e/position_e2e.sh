# The saved reading position across runs: S saves the shown message for the log's OUT_FILE
# prefix, the next start with the same log finds it and J jumps there; also for a log whose
# path has a space in it.
source "$(dirname "$0")/lib.sh" "$@"

make_cfg CLOCK=0 "OUT_FILE=KT KTUP.TXT" >/dev/null
make_log KT0101.LOG banner board:12:3:3 mail:2 board:13:1:3 bye >/dev/null
mkdir -p "$WORK/my logs"
cp "$WORK/KT0101.LOG" "$WORK/my logs/KT 01.LOG"

n=0
for log in KT0101.LOG "my logs/KT 01.LOG"; do
  n=$((n + 1))
  rm -f "$WORK/pamu.dat"
  start_pamu -n "save$n" "$log"
  wait_for "合計"
  send_keys j
  keys_handled
  assert_screen_has "'ぱむちゃん'"
  send_keys Right Right
  wait_for "ML1 本文 001"
  send_keys s
  wait_for "記録しますか？"
  assert_row 2 "[書き込み位置を記録]  (ESC:取り消し)"
  send_keys Enter
  wait_gone "記録しますか？"
  wait_for "ML1 本文 001"
  [ "$(cat "$WORK/pamu.dat")" == "KT $log 2"$'\r' ] || fail "record file: $(od -c "$WORK/pamu.dat")"
  quit_pamu

  start_pamu -n "jump$n" "$log"
  wait_for "合計"
  send_keys j
  wait_for "ジャンプする？"
  assert_row 2 "[記録位置へジャンプ]  (ESC:取り消し)"
  send_keys Enter
  wait_for "ML1 本文 001"
  assert_cols 1 65 75 "    2/    3"
  send_keys Right
  wait_for "B13 本文 001"
  assert_cols 1 65 75 "    3/    3"
  quit_pamu
  ok "S, a new start with [$log], then J shows the saved message"
done

# Another log of the same prefix replaces the record; the first log then has no position.
start_pamu -n other "my logs/KT 01.LOG"
wait_for "合計"
send_keys Right s
wait_for "記録しますか？"
send_keys n
wait_gone "記録しますか？"
[ "$(cat "$WORK/pamu.dat")" == "KT my logs/KT 01.LOG 2"$'\r' ] || fail "N changed the record"
send_keys s
wait_for "記録しますか？"
send_keys y
wait_gone "記録しますか？"
quit_pamu
start_pamu -n none KT0101.LOG
wait_for "合計"
send_keys j
keys_handled
assert_screen_has "'ぱむちゃん'"
quit_pamu
ok "N saves nothing; a save for another log of the prefix leaves the first without a position"
