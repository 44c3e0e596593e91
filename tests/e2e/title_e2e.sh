# Title screen, indexer counts and the status bar, on 25 and 30 rows.
source "$(dirname "$0")/lib.sh" "$@"

TITLE=" KTBBSオフライン書き込みつーる 'ぱむちゃん' "
CLOCK_RE='^[0-2][0-9]:[0-5][0-9]:[0-5][0-9]$'

# --- 80 x 25, CLOCK on, no Q and no P; an upload file holds start-up at the title screen ----
make_cfg CLOCK=1 QUICK_END=0 PRINTOR=0 LOGRATIO=1 TOPCOLOR=6 MOUSECOLOR=3 >/dev/null
make_log test.log banner board:12:3:5 mail:2 board:13:1 bye >/dev/null
echo "old entry" >"$WORK/UPLOAD.TXT"
start_pamu test.log
wait_for "上書きしますか？"

# While the question is up the bar is the title screen's: no file name yet.
assert_cols 1 1 22 " PAMU v1.08 by Sorakin"
assert_cols 1 33 33 "["
assert_cols 1 34 47 ""
assert_cols 1 48 48 ","
assert_cols 1 53 53 "L"
assert_cols 1 62 62 "B"
assert_cols 1 65 77 "    0/    0 ]"
assert_at 8 18 "$TITLE"
ok "title screen with a blank file-name field"

send_keys N
wait_for "合計"
assert_at 20 12 "書き込み :     2  個"
assert_at 21 12 "メール   :     1  通"
assert_at 24 40 "合計    3 個の書き込みがありました."
assert_cols 20 36 68 "ログファイル読み込み状況 :  100 %"
assert_at 8 18 "$TITLE"
ok "indexer counts under the title"

assert_cols 1 35 46 "test.log"
assert_cols 1 23 23 ""
assert_cols 1 32 34 " [ "
clock=$(cols 1 24 31)
[[ $clock =~ $CLOCK_RE ]] || fail "no clock in columns 24-31: [$clock]"
# The clock goes on while the viewer waits for a key.
clock_moved() { [ "$(cols 1 24 31)" != "$clock" ]; }
wait_until 5 "the clock to move on from $clock" clock_moved
clock_moved || fail "the clock stands still at $clock"
assert_cols 1 78 78 ""
assert_cols 1 79 79 "M"
assert_cols 1 80 80 ""
ok "status bar with the log's name, a running clock and only the M mark"

# Colours: the bar in TOPCOLOR 6 (cyan), the mark in MOUSECOLOR 3 (yellow), both reverse
# video, which the terminal shows as that colour behind dark text.
bar=$(tm capture-pane -p -e -t "$TARGET" | sed -n 1p)
grep -q '\[[0-9;]*46m PAMU' <<<"$bar" || fail "status bar not on cyan: $(cat -v <<<"$bar")"
grep -q '\[[0-9;]*43mM' <<<"$bar" || fail "M mark not on yellow: $(cat -v <<<"$bar")"
ok "bar and mark colours"

send_keys Escape
wait_for "終了しますか？"
send_keys Y
assert_exit 1
ok "quit from the title screen"

# --- 80 x 30, CLOCK off, Q and P marks, no upload file ---------------------------------------
rm -f "$WORK/UPLOAD.TXT"
make_cfg CLOCK=0 QUICK_END=1 PRINTOR=1 LOGRATIO=0 >/dev/null
start_pamu -n tall -r 30 test.log
wait_for "合計"
assert_row 1 " PAMU v1.08 by Sorakin ‥‥‥‥ [ test.log     ,   0L ,     0B ,    0/    0 ]QMP"
assert_cols 1 24 31 "‥‥‥‥"
assert_at 8 18 "$TITLE"
assert_at 20 12 "書き込み :     2  個"
assert_at 21 12 "メール   :     1  通"
assert_at 24 40 "合計    3 個の書き込みがありました."
assert_screen_lacks "ログファイル読み込み状況"
assert_screen_lacks "上書きしますか"
# Over more than a second a running clock would have shown: only time itself can tell.
let_time_pass 1.2
assert_cols 1 24 31 "‥‥‥‥"
ok "80x30: dotted filler instead of the clock, Q M P marks, no progress label"

send_keys q
assert_exit 1
ok "q ends at once with QUICK_END 1"
