# Text from outside is shown as text: escape sequences in a message act on nothing, whichever
# way its rows are drawn; file names with escapes or in UTF-8 show as they are named; the status
# bar's fields keep their columns for long names and large counts.
source "$(dirname "$0")/lib.sh" "$@"

# No clock: the screens compared must not differ by the second.
make_cfg QUICK_END=1 CLOCK=0 >/dev/null

# --- escapes in the rows below the first screen ----------------------------------------------
python3 - "$E2E_DIR" "$WORK/esc.log" <<'EOF'
import sys
sys.path.insert(0, sys.argv[1])
import mkfixture as m
rows = m.board_header(1, 12)
for k in range(1, 61):
    line = "B1 本文 %03d" % k
    if 20 <= k <= 30:
        line += " \x1b[H\x1b[2J\x1b[>5l\x1b[7;31m\x1b]0;title\x07 \x1b[12 x \rX\bY"
    rows.append(line)
rows.append("[RET]:next [A]:again [Q]:quit >")
with open(sys.argv[2], "wb") as f:
    f.write(m.enc(rows))
EOF
# On 25 rows the row uncovered at the bottom by a scroll is drawn the other way; on 30 rows the
# rows below row 25 are too, as soon as the message is shown.
for rows in 25 30; do
  last=$((rows - 1))
  start_pamu -n "esc$rows" -r $rows esc.log
  wait_for "合計"
  send_keys Right
  wait_for_row $last "B1 本文 $(printf %03d $((rows - 4)))"
  assert_at 1 1 " PAMU v1.08 by Sorakin"
  [ "$(pane_flag cursor_flag)" == 0 ] || fail "$rows rows: a message row showed the cursor"
  send_keys Down
  wait_for_row $last "B1 本文 $(printf %03d $((rows - 3)))"
  scrolled=$(screen)
  assert_at 1 1 " PAMU v1.08 by Sorakin"
  assert_cols 1 33 48 "[ esc.log      ,"
  [ "$(pane_flag cursor_flag)" == 0 ] || fail "$rows rows: a message row showed the cursor"
  ok "$rows rows: rows drawn below the first screen act on nothing"
  # The same view, every row drawn again on the way back up.
  send_keys Down Down Down Down Down Down Down Down Down Down Down Down Down Down Down Down \
    Down Down Down Down Down Down Down Down
  wait_for_row 2 "B1 本文 024"
  send_keys Up Up Up Up Up Up Up Up Up Up Up Up Up Up Up Up Up Up Up Up Up Up Up Up
  wait_for_row 2 "Date 1995/01/05"
  redrawn=$(screen)
  [ "$redrawn" == "$scrolled" ] || {
    diff <(echo "$scrolled") <(echo "$redrawn") >&2
    fail "$rows rows: scrolled down and redrawn from the top differ"
  }
  [ "$(pane_flag cursor_flag)" == 0 ] || fail "$rows rows: a message row showed the cursor"
  ok "$rows rows: the scrolled screen matches the same view drawn again"
  send_keys q
  assert_exit 1
done

# --- file names --------------------------------------------------------------------------------
# log name # what the bar's name field (columns 35 to 46) shows
CASES=(
  "ログ.LOG#ログ.LOG"
  $'a\e[2J\e[H.log#a.[2J.[H.log'
  "kt-board-log-2026-12-20-ab.log#kt-board-l…"
)
n=0
for c in "${CASES[@]}"; do
  IFS='#' read -r name shown <<<"$c"
  n=$((n + 1))
  read -r _ _ lines bytes < <(make_log "$name" banner board:12:3:5 bye)
  start_pamu -n "name$n" "$name"
  wait_for "合計"
  assert_at 8 18 " KTBBSオフライン書き込みつーる 'ぱむちゃん' "
  send_keys Right
  wait_for "B12 本文 001"
  assert_at 1 1 " PAMU v1.08 by Sorakin"
  assert_cols 1 33 34 "["
  assert_cols 1 35 46 "$shown"
  assert_cols 1 47 77 "$(printf ' , %3dL ,%6dB ,    1/    1 ]' "$lines" "$bytes")"
  send_keys q
  assert_exit 1
  ok "log name [$shown] in its field"
done

# Names in a fatal message (printed again on the terminal's own screen at the end, where a
# control byte stands as a blank).
for c in "ない.log#ない.log" $'\e[2J\e[1;1Hgone.log# [2J [1;1Hgone.log'; do
  IFS='#' read -r name shown <<<"$c"
  n=$((n + 1))
  start_pamu -n "name$n" "$name"
  assert_exit 1
  assert_screen_has "ログファイル $shown が開けにゃい;_;"
  assert_screen_has "ＫＴＢＢＳオフライン書き込みツール ぱむちゃん"
  ok "log name [$shown] in the fatal message"
done

# The upload file's name in the question, in UTF-8 and with an escape in it, centred on what
# is shown.
python3 - "$WORK/pamu.cfg" <<'EOF'
import sys
p = sys.argv[1]
text = open(p, "rb").read().decode("cp932")
text = text.replace("DEFAULTF=UPLOAD.TXT", "DEFAULTF=アップ\x1b[2J.txt")
open(p, "wb").write(text.encode("utf-8"))
EOF
printf 'old entries\r\n' >"$WORK/"$'アップ\e[2J.txt'
make_log test.log banner board:12:3:5 bye >/dev/null
start_pamu -n upload test.log
wait_for "上書きしますか？"
assert_at 12 15 "[アップロードファイル アップ.[2J.txt が存在します]"
assert_at 8 18 " KTBBSオフライン書き込みつーる 'ぱむちゃん' "
send_keys Escape
wait_for "合計"
send_keys q
assert_exit 1
ok "upload file name in the question"
make_cfg QUICK_END=1 CLOCK=0 >/dev/null

# --- 150 000 messages ------------------------------------------------------------------------
bytes=$(python3 - "$E2E_DIR" "$WORK/many.log" <<'EOF'
import sys
sys.path.insert(0, sys.argv[1])
import mkfixture as m
rows = m.board_header(1, 12) + ["B%d 本文"]
print(len(m.enc(rows[1:])) - 1)
one = m.enc(rows + ["[RET]:next [A]:again [Q]:quit >"])
with open(sys.argv[2], "wb") as f:
    f.write(b"".join(one.replace(b"%d", b"%d" % k) for k in range(1, 150001)))
EOF
)
start_pamu -n many many.log
wait_for "合計" 60
send_keys Right
wait_for "B1 本文"
assert_cols 1 33 77 "$(printf '[ many.log     ,   1L ,%6dB ,    1/ 150k ]' "$bytes")"
send_keys Right
wait_for "B2 本文"
assert_cols 1 64 77 ",    2/ 150k ]"
send_keys q
assert_exit 1
ok "150 000 messages keep the counter in its columns"
