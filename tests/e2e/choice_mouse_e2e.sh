# The choice prompt follows a slow sideways mouse: with the largest thresholds (MOUSEMOVE 9 and
# 10) one column a report is less than the threshold, and the movement adds up until it passes.
source "$(dirname "$0")/lib.sh" "$@"

make_log test.log banner board:12:3:5 bye >/dev/null

for mm in 9 10; do
  make_cfg MOUSEMOVE=$mm >/dev/null
  start_pamu -n "mm$mm" test.log
  wait_for "合計"
  mouse_move 40 13  # where the pointer is; the reports below move it from here
  # One column to the left is not enough: N stays, and RET keeps the reader running.
  send_keys Escape
  wait_for "終了しますか？"
  mouse_move 39 13
  send_keys Enter
  wait_gone "終了しますか？"
  # Two more columns, one report at a time, move the highlight onto Y: RET quits. The prompt
  # takes one report a poll, so the two are two polls however close together they arrive.
  send_keys Escape
  wait_for "終了しますか？"
  mouse_move 38 13
  mouse_move 37 13
  send_keys Enter
  assert_exit 1
  ok "MOUSEMOVE $mm: a slow move of two columns reaches Y"
done
