# A window made too small while the log is being indexed: the one "too small" line comes at
# once, and the title screen with its counts comes back as soon as the window is large enough,
# all while the indexer is still at work.
source "$(dirname "$0")/lib.sh" "$@"

make_cfg LOGRATIO=1 >/dev/null
make_log big.log banner board:1:1:2 mail:1 >/dev/null
# A hole of a terabyte after the messages keeps the indexer busy far longer than the test: it
# reads as one endless line of NUL bytes between messages, and costs no disk.
truncate -s 1T "$WORK/big.log"

start_pamu big.log
wait_for_at 20 12 "書き込み :     1  個"
wait_for_at 21 12 "メール   :     1  通"
assert_screen_lacks "合計"
ok "indexing under way"

tm resize-window -t "$TARGET" -x 70 -y 20
wait_for "端末が小さすぎます: 80x25 以上に広げてください (いま 70x20)"
assert_screen_lacks "書き込み"
ok "too small: one line at once"

tm resize-window -t "$TARGET" -x 80 -y 22
wait_for "(いま 80x22)"
ok "the line follows the window's size"

tm resize-window -t "$TARGET" -x 80 -y 25
wait_for_at 20 12 "書き込み :     1  個"
assert_at 21 12 "メール   :     1  通"
assert_at 8 18 " KTBBSオフライン書き込みつーる 'ぱむちゃん' "
assert_screen_lacks "小さすぎます"
assert_screen_lacks "合計"
ok "large enough again: the title screen and its counts, indexing still under way"
