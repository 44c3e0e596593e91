# A log captured in UTF-8 shows the same screens as its CP932 twin: the title screen with the
# indexer's counts, and every message as the viewer pages to it; so does a twin with stray
# bytes of line noise, but for the marks in their places. A UTF-8 log with characters that
# Shift-JIS cannot hold, or with line noise in its messages, says how many on the title screen.
source "$(dirname "$0")/lib.sh" "$@"

make_cfg CLOCK=0 QUICK_END=1 LOGRATIO=1 >/dev/null
mkdir -p "$WORK/cp932" "$WORK/utf8"
cp "$E2E_DIR/../../sample/sample.log" "$WORK/cp932/sample.log"
iconv -f CP932 -t UTF-8 "$WORK/cp932/sample.log" >"$WORK/utf8/sample.log"
cmp -s "$WORK/cp932/sample.log" "$WORK/utf8/sample.log" && fail "the twin is not UTF-8"

# settled: the view is drawn whole (two looks in a row agree); sets VIEW.
settled() {
  VIEW=$(look)
  [ "$VIEW" == "$(look)" ]
}

# pages DIR N [REF [FROM]]: pages through DIR/sample.log, which shows N messages. Without REF
# each view, title screen first, is written to $WORK/view.DIR.K once it has settled; with REF each
# view from FROM (0 when not given) on must come to be the one recorded for REF.
pages() {
  local dir=$1 n=$2 ref=${3:-} from=${4:-0} k want
  start_pamu -n "$dir" "$dir/sample.log"
  wait_for "合計"
  for ((k = 0; k <= n; k++)); do
    if ((k > 0)); then
      send_keys Enter
      wait_for_at 1 65 "$(printf '%5d/%5d' "$k" "$n")"
    fi
    if [ -z "$ref" ]; then
      wait_until 5 "view $k to settle" settled
      printf '%s' "$VIEW" >"$WORK/view.$dir.$k"
    elif ((k >= from)); then
      want=$(cat "$WORK/view.$ref.$k")
      wait_until 5 "view $k as with $ref" pane_is "$want"
      pane_is "$want" ||
        fail "view $k differs: $(diff <(printf '%s' "$(look)") <(printf '%s' "$want") | head -6)"
    fi
  done
  send_keys q
  assert_exit 1
}

# The number of messages, from the title screen.
start_pamu -n count cp932/sample.log
wait_for "合計"
n=$(row 24 | sed 's/.*合計 *\([0-9]*\) 個.*/\1/')
[ "$n" -gt 10 ] || fail "only [$n] messages"
send_keys q
assert_exit 1

pages cp932 "$n"
pages utf8 "$n" cp932
grep -q "シフトJISにない" "$WORK/view.cp932.0" && fail "a count of lost characters for CP932"
ok "the UTF-8 twin shows the same title screen and the same $n messages"

# Line noise: a stray byte at the start of the twin and one at the start of the first message's
# body. The log is still read as UTF-8, and shows what the CP932 log with the mark in their places
# shows; the title screen counts the one in a message.
mkdir -p "$WORK/cp932n" "$WORK/utf8n"
python3 - "$WORK" <<'EOF'
import sys
w = sys.argv[1]
def noisy(src, dst, stray):
    t = open(src, "rb").read()
    at = t.index(b"\r\n", t.index(b"Message  #")) + 2
    open(dst, "wb").write(stray + t[:at] + stray + t[at:])
noisy(w + "/utf8/sample.log", w + "/utf8n/sample.log", b"\xff")
noisy(w + "/cp932/sample.log", w + "/cp932n/sample.log", "〓".encode("cp932"))
EOF
pages cp932n "$n"
pages utf8n "$n" cp932n 1
start_pamu -n noisy-title utf8n/sample.log
wait_for "合計"
assert_at 22 12 "UTF-8 のログ: UTF-8 でないバイト列 1 個を〓にしました"
assert_at 24 40 "$(printf '合計 %4d 個の書き込みがありました.' "$n")"
send_keys q
assert_exit 1
ok "a UTF-8 log with stray bytes: read as UTF-8, the one in a message marked and counted"

# Characters Shift-JIS cannot hold: the mark in the message, the count on the title screen.
printf 'Message  #   1 94/12/20 SORA0001 そらきん\r\n題名: テスト                  01:お知らせ\r\ncafé と 😀 の話\r\n[RET]:next\r\n' \
  >"$WORK/utf8/lost.log"
start_pamu -n lost utf8/lost.log
wait_for "合計"
assert_at 22 12 "UTF-8 のログ: シフトJISにない文字 2 個を〓にしました"
assert_at 24 40 "合計    1 個の書き込みがありました."
send_keys Enter
wait_for_at 1 65 "    1/    1"
assert_at 4 1 "caf〓 と 〓 の話"
ok "lost characters marked and counted"
send_keys q
assert_exit 1
