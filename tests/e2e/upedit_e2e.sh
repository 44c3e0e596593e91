# E and the upload file it rewrites: a write-back past the file-size limit leaves the old file
# whole and the reader running; two readers on one upload file keep each other's work, one in
# E while the other appends an entry, or rewrites the file (the edited copy is then kept and
# named).
source "$(dirname "$0")/lib.sh" "$@"

UP=$WORK/UPLOAD.TXT
make_log test.log banner board:1234:12:2 bye >/dev/null
mkdir -p "$WORK/tmpb"

# An upload file of some size from an earlier run.
old_upload() {
  : >"$UP"
  local k
  for ((k = 1; k <= 200; k++)); do
    printf 'EW12\r\ntitle %d\r\nY\r\nline of entry %d, long enough to take some room\r\n//\r\nS\r\n' \
      "$k" "$k" >>"$UP"
  done
  cp "$UP" "$WORK/.before"
}

# --- E under a file-size limit ----------------------------------------------------------------
# The stand-in editor lifts the soft limit for itself and grows E's copy far past it.
cat >"$WORK/grow-editor.sh" <<'EOF'
#!/bin/bash
for last; do :; done
ulimit -S -f unlimited
yes "grown past the limit" | head -n 8000 >>"$last"
EOF
chmod +x "$WORK/grow-editor.sh"

make_cfg QUICK_END=1 EDITOR=grow-editor.sh >/dev/null
old_upload
# pamu started with "ulimit -f" in force, as a user would set it in the pane.
start_pamu -n limit -f 64 test.log
wait_for "上書きしますか？"
send_keys n
wait_for "合計"
send_keys e
wait_for "UPLOADファイルは元のままです."
assert_screen_has "UPLOADファイル UPLOAD.TXT に書き込めない;_;"
assert_screen_has "編集した内容は ./pamu_u."
cmp -s "$UP" "$WORK/.before" || fail "the upload file is not the old one, whole"
ls -A "$WORK" | grep -q pamu_tmp && fail "the new file of the rewrite was left behind"
copy=$(ls "$WORK"/pamu_u.*/UPLOAD.TXT 2>/dev/null | head -1)
[ -n "$copy" ] && grep -q "grown past the limit" "$copy" || fail "the edited copy was not kept"
ok "past the file-size limit the old upload file stays whole and the copy is kept"
send_keys x
wait_gone "UPLOADファイルは元のままです."
keys_handled
send_keys q
assert_exit 1
ok "the reader ran on and quit normally"
rm -rf "$WORK"/pamu_u.*

# --- two readers on one upload file -----------------------------------------------------------
# Reader A's editor (on E's copy, named as the upload file) says it is open and waits for the
# test; reader B's (on its edit file) writes the entry's text at once. With ROLE=B, B's editor
# on E's copy changes the copy's first line instead.
cat >"$WORK/two-editor.sh" <<EOF
#!/bin/bash
for last; do :; done
case "\$(basename "\$last"):\${ROLE:-A}" in
  UPLOAD.TXT:A)
    : >$(printf %q "$WORK/.a-editing")
    for ((k = 0; k < 400; k++)); do
      [ -e $(printf %q "$WORK/.a-go") ] && break
      sleep 0.05
    done
    printf 'edited by A\n' >>"\$last" ;;
  UPLOAD.TXT:B) sed -i '1s/^/B:/' "\$last" ;;
  *) printf 'entry of B\n' >>"\$last" ;;
esac
EOF
chmod +x "$WORK/two-editor.sh"
make_cfg QUICK_END=1 EDITOR=two-editor.sh >/dev/null

# start_two: readers A and B on the same upload file, each with its own working files.
start_two() {
  rm -f "$WORK/.a-editing" "$WORK/.a-go"
  old_upload
  start_pamu -n "A$1" test.log
  wait_for "上書きしますか？"
  send_keys n
  wait_for "合計"
  start_pamu -n "B$1" -e "TMP=$WORK/tmpb/" -e ROLE=B test.log
  wait_for "上書きしますか？"
  send_keys n
  wait_for "合計"
  use_session "A$1"
  send_keys e
  wait_until 10 "A's editor" test -e "$WORK/.a-editing"
  use_session "B$1"
}

quit_both() {
  local s
  for s in "A$1" "B$1"; do
    use_session "$s"
    send_keys q
    assert_exit 1
  done
}

# B writes a new post while A's editor is open; A's edit and B's entry both stay.
start_two 1
send_keys Right
wait_for "B1234 本文 001"
send_keys w
wait_for "新規書き込みモード"
send_text "from B"
send_keys Enter
wait_for "書き込みますか？"
send_keys Enter
wait_until 10 "B's entry" grep -q "entry of B" "$UP"
: >"$WORK/.a-go"
use_session A1
wait_for "編集の間に足された書き込みは, 編集した内容のあとに残しました."
{
  cat "$WORK/.before"
  printf 'edited by A\r\n'
  printf 'EW12\r\nfrom B\r\nY\r\nentry of B\r\n//\r\nS\r\n'
} >"$WORK/.expected"
cmp -s "$UP" "$WORK/.expected" || fail "A's edit and B's entry are not both in the upload file"
send_keys x
wait_gone "編集の間に足された"
quit_both 1
ls -d "$WORK"/pamu_u.* 2>/dev/null && fail "A's copy was left behind"
ok "an entry appended by B while A was in E follows A's edit"

# B rewrites the file with E while A's editor is open; B's version stays, A's copy is kept.
start_two 2
send_keys e
wait_until 10 "B's rewrite" grep -q "^B:EW12" "$UP"
cp "$UP" "$WORK/.b-version"
: >"$WORK/.a-go"
use_session A2
wait_for "UPLOADファイルはそのままにしてあります."
assert_screen_has "UPLOADファイル UPLOAD.TXT は編集中に書き換えられました."
assert_screen_has "編集した内容は ./pamu_u."
cmp -s "$UP" "$WORK/.b-version" || fail "B's rewrite was not kept"
copy=$(ls "$WORK"/pamu_u.*/UPLOAD.TXT 2>/dev/null | head -1)
[ -n "$copy" ] && grep -q "edited by A" "$copy" || fail "A's edited copy was not kept"
send_keys x
wait_gone "UPLOADファイルはそのままにしてあります."
quit_both 2
[ -f "$copy" ] || fail "A's kept copy was deleted at quit"
ok "a rewrite by B while A was in E stays, and A's copy is kept and named"
