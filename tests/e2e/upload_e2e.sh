# The question about an existing upload file at start-up: its layout, and which answers
# delete the file (overwrite) and which keep it (append).
source "$(dirname "$0")/lib.sh" "$@"

make_cfg QUICK_END=1 DEFAULTF=UPLOAD.TXT >/dev/null
make_log test.log banner board:12:3:5 bye >/dev/null
UP=$WORK/UPLOAD.TXT

NOTICE="[アップロードファイル UPLOAD.TXT が存在します]"
bytes=$(printf %s "$NOTICE" | iconv -f UTF-8 -t CP932 | wc -c)
notice_col=$(((80 - bytes) / 2))

# KEYS (tmux key names, or "rclick"/"lclick") # what becomes of the upload file
CASES=(
  "Y#deleted"
  "y#deleted"
  "N#kept"
  "n#kept"
  "Escape#kept"
  "Enter#kept"
  "Left Enter#deleted"
  "Left Right Enter#kept"
  "rclick#kept"
  "lclick#kept"
)

n=0
for c in "${CASES[@]}"; do
  IFS='#' read -r keys expect <<<"$c"
  n=$((n + 1))
  printf 'ER01;12\r\nY\r\ntext\r\n//\r\nS\r\n' >"$UP"
  start_pamu -n "case$n" test.log
  wait_for "上書きしますか？"
  if [ $n -eq 1 ]; then
    assert_at 12 "$notice_col" "$NOTICE"
    assert_cols 12 1 $((notice_col - 1)) ""
    assert_at 15 31 "+------------------+"
    assert_at 16 31 "| 上書きしますか？ |"
    assert_cols 17 31 32 "|"
    assert_at 17 33 " Y:上書  N:追加 "
    assert_cols 17 49 50 " |"
    assert_at 18 31 "+------------------+"
    # N (append) is preselected: its label is the highlighted one.
    line=$(tm capture-pane -p -e -t "$TARGET" | sed -n 17p)
    hl=$(sed -E 's/\x1b\[[0-9;]*m/\n&/g' <<<"$line" | grep -a 'N:追加' | head -1)
    [[ $hl == $'\e['*7* || $hl == $'\e['*47* ]] ||
      fail "N:追加 is not highlighted: $(cat -v <<<"$line")"
    ok "question layout, N preselected"
  fi
  for k in $keys; do
    case $k in
      rclick) mouse_right_click 40 17 ;;
      lclick) mouse_left_click 40 17 ;;
      *) send_keys "$k" ;;
    esac
  done
  wait_for "合計"
  # The question stays on the title screen until the first message is shown.
  assert_at 12 "$notice_col" "$NOTICE"
  case $expect in
    deleted) [ ! -e "$UP" ] || fail "[$keys]: the upload file was kept" ;;
    kept) [ "$(file_size "$UP")" -eq 25 ] || fail "[$keys]: the upload file was not kept as it was" ;;
  esac
  send_keys q
  assert_exit 1
  ok "[$keys] -> $expect"
done

# Without an upload file there is no question.
rm -f "$UP"
start_pamu -n none test.log
wait_for "合計"
assert_screen_lacks "上書きしますか"
assert_screen_lacks "アップロードファイル"
ok "no question without an upload file"
