# Job control: a stop (SIGTSTP) gives the terminal back as at exit (main screen, cursor shown,
# mouse reporting off, the line discipline echoing again) and stops the reader; fg (SIGCONT)
# takes it again and repaints the view as it was, and the keys work again in raw mode. Where
# the system discards the stop (a job no shell could continue), the reader goes on as it was.
source "$(dirname "$0")/lib.sh" "$@"

make_cfg CLOCK=0 QUICK_END=1 >/dev/null
make_log test.log banner board:12:3:30 mail:2 bye >/dev/null

# A condition for wait_until: it looks again every time it is called.
stopped_jobs_shown() { test "$(screen | grep -c STOPPED)" == "$1"; }

start_pamu -j test.log
wait_for "合計"
send_keys Right
wait_for "B12 本文 001"
send_keys Down
wait_for_row 2 "Date 1995/01/05"
view=$(look)
pid=$(pamu_pid)

for round in 1 2; do
  kill -TSTP "$pid"
  # The shell says so once the job has stopped.
  wait_until 10 "the shell to see the reader stop" stopped_jobs_shown $round
  assert_normal_modes "while stopped"
  wait_until 5 "the reader to be stopped" in_state "$pid" T
  # The line discipline is back: the shell's line is echoed as it is typed.
  send_text "fg please $round"
  wait_for "fg please $round"
  ok "round $round: stopped with the terminal in its normal mode"

  send_keys Enter
  wait_until 10 "the view to be repainted" pane_is "$view"
  [ "$(pane_flag alternate_on)" == 1 ] || fail "not on the alternate screen after continuing"
  [ "$(pane_flag cursor_flag)" == 0 ] || fail "cursor shown after continuing"
  [ "$(pane_flag mouse_any_flag)" == 1 ] || fail "mouse reporting off after continuing"
  ok "round $round: continued, the view repainted as it was"
done

# Raw mode is back: an arrow is a key, not echoed text, and the view goes on from where it was.
send_keys Up
wait_for_row 2 "Message  #  12"
send_keys Right
wait_for "ML1 本文 001"
assert_screen_lacks "^[["
ok "keys work after continuing"
send_keys q
assert_exit 1
assert_terminal_sane

# No shell to continue it: the stop is discarded and the reader keeps the terminal.
start_pamu -n orphan test.log
wait_for "合計"
send_keys Right
wait_for "B12 本文 001"
view=$(look)
pid=$(pamu_pid)
kill -TSTP "$pid"
wait_until 5 "the view to be repainted" pane_is "$view"
[ "$(state "$pid")" != T ] || fail "stopped with no one to continue it"
[ "$(pane_flag alternate_on)" == 1 ] || fail "not on the alternate screen"
[ "$(pane_flag mouse_any_flag)" == 1 ] || fail "mouse reporting off"
send_keys Right
wait_for "ML1 本文 001"
send_keys q
assert_exit 1
ok "a discarded stop leaves the reader running with the terminal in raw mode"
