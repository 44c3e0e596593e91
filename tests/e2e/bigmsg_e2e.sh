# A log of more than 10 MB whose second message starts past byte 9 999 999 of the message
# file: paging to it and back shows the right messages.
source "$(dirname "$0")/lib.sh" "$@"

make_cfg CLOCK=0 QUICK_END=1 >/dev/null
offset=$(python3 "$E2E_DIR/mkfixture.py" biglog "$WORK/big.log" 137000)
[ "$offset" -gt 9999999 ] || fail "fixture: message 2 starts at $offset only"
[ "$(file_size "$WORK/big.log")" -gt $((10 * 1024 * 1024)) ] || fail "fixture: log under 10 MB"

start_pamu big.log
wait_for "合計    2 個の書き込みがありました." 60
assert_at 20 12 "書き込み :     2  個"

send_keys Right
wait_for "B1 本文 000001"
assert_row 2 "Message  #   1 95/01/05 SYS00001 そらきん1"
assert_row 4 "B1 本文 000001 $(printf '.%.0s' {1..60})"
assert_cols 1 65 75 "    1/    2"
# Only the first 298 rows are read.
assert_cols 1 50 53 "296L"
ok "message 1 of the big log"

send_keys Right
wait_for "B2 本文 001"
assert_row 2 "Message  #   2 95/01/05 SYS00002 そらきん2"
assert_row 3 "Date 1995/01/05 12:34  Board    03:雑談ボード"
assert_row 4 "B2 本文 001 あいうえお abcdefg"
assert_row 6 "B2 本文 003 あいうえお abcdefg"
assert_row 7 ""
assert_cols 1 50 53 "  3L"
assert_cols 1 65 75 "    2/    2"
ok "message 2, past byte 9 999 999 of the message file"

send_keys Left
wait_for "B1 本文 000001"
assert_cols 1 65 75 "    1/    2"
send_keys Right
wait_for "B2 本文 001"
assert_row 2 "Message  #   2 95/01/05 SYS00002 そらきん2"
ok "back to message 1 and forward to message 2 again"

send_keys q
assert_exit 1
