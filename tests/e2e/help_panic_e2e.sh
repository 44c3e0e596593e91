# The help screen and the panic screen over the message view: their texts, the panic file in
# CP932 and in UTF-8 with the function-key bar and the cursor, and the view given back exactly
# afterwards; on 25 and on 30 rows.
source "$(dirname "$0")/lib.sh" "$@"

make_cfg CLOCK=0 >/dev/null
make_log test.log banner board:12:3:40 mail:2 bye >/dev/null

# expect_view SAVED: the screen is again exactly as SAVED.
expect_view() {
  wait_until 5 "the message view to come back" pane_is "$1"
}

BAR="     保存   読込   検索   置換   複写      copy   file   disk   exec   終了"

for rows in 25 30; do
  mkdir -p "$WORK/t$rows"
  start_pamu -n "r$rows" -r "$rows" -e "TMP=$WORK/t$rows/" test.log
  wait_for "合計"
  send_keys Right
  wait_for "B12 本文 001"
  send_keys Down Down
  wait_for_row 2 "B12 本文 001"
  view=$(look)

  # Help: every text at its place; the key that ends it is not run as a command.
  send_keys h
  wait_for "[ぱむちゃん操作ガイド]"
  assert_at 2 1 "[ぱむちゃん操作ガイド]"
  assert_at 2 54 "キーかマウスを押して下さい"
  assert_row 4 "       →, 6, RET, (Right):次の書き込みに進む"
  assert_row 6 "       ↑, 8, (Up)        :書き込みを上へスクロール(23行以上ある場合)"
  assert_row 12 "       Z                  :ボード選択後、メールやボードへ新規書き込み"
  assert_row 20 "       !                  :shell (shの起動)"
  assert_row 22 "       ESC                :ぱむちゃんの終了"
  assert_at 23 52 "カッコ内はマウスの操作です."
  assert_at 24 38 "コマンドは大文字の部分をタイプして下さい."
  for ((r = 25; r <= rows; r++)); do assert_row "$r" ""; done
  send_keys Right
  wait_gone "操作ガイド"
  expect_view "$view"
  assert_cols 1 65 75 "    1/    2"
  ok "$rows rows: help texts at their places, the view back, the key not run"

  # Panic screen with a CP932 file, then with a UTF-8 one.
  for cs in cp932 utf-8; do
    printf '#include <stdio.h>\r\n/* 編集中 */\r\n\033[2Jint main()\r\n' |
      iconv -f utf-8 -t "$cs" >"$WORK/pamu.pnc"
    send_keys Home
    wait_for "#include <stdio.h>"
    assert_row 1 "#include <stdio.h>"
    assert_row 2 "/* 編集中 */"
    assert_row 3 ".[2Jint main()"
    assert_row $((rows - 1)) "$BAR"
    look | sed -n "$((rows - 1))p" | grep -qF $'\033[7m' || fail "the bar is not in reverse"
    [ "$(pane_flag cursor_flag)" == 1 ] || fail "cursor hidden on the panic screen"
    [ "$(pane_flag cursor_y) $(pane_flag cursor_x)" == "9 26" ] ||
      fail "cursor not at row 10, column 27"
    send_keys x
    wait_gone "#include <stdio.h>"
    expect_view "$view"
    [ "$(pane_flag cursor_flag)" == 0 ] || fail "cursor still shown after the panic screen"
    ok "$rows rows: panic screen from a $cs file with the bar and the cursor, the view back"
  done
done

# Without a pamu.pnc the panic screen says so and still waits for a key.
rm -f "$WORK/pamu.pnc"
use_session r25
view=$(look)
send_keys Home
wait_for "pamu.pncが見つかりましぇん;_;"
assert_row 2 "キーかマウスを押してください."
send_keys Enter
wait_gone "見つかりましぇん"
expect_view "$view"
ok "no pamu.pnc: the message, then the view back"
