# The guarded writer seen from the reader: the upload file turned into a link to the log after
# start-up is refused when an entry or E writes it (the log stays byte for byte); the export
# never writes over a running reader's working files; E's copy is kept and named when a signal
# ends the reader during E, the next start names a copy an earlier run left and removes what
# only a killed rewrite could have left; an editor that leaves files of its own in E's directory
# gets it kept and named.
source "$(dirname "$0")/lib.sh" "$@"

UP=$WORK/UPLOAD.TXT
LOG=$WORK/test.log
make_log test.log banner board:1234:12:2 bye >/dev/null
cp "$LOG" "$WORK/.log-before"

log_unchanged() { cmp -s "$LOG" "$WORK/.log-before" || fail "$1: the log was changed"; }

# post: W with a title; the stand-in editor appends its line; the entry is confirmed.
post() {
  send_keys w
  wait_for "タイトルをどうぞ>"
  send_text "t"
  send_keys Enter
  wait_for "書き込みますか？"
  send_keys Enter
}

# --- the upload file made a link to the log after start-up ----------------------------------
make_cfg QUICK_END=1 EDITOR=fake-editor.sh >/dev/null
for how in symlink hardlink renamed; do
  rm -f "$UP"
  start_pamu -n "$how" test.log
  wait_for "合計"
  send_keys Right
  wait_for "B1234"
  case $how in
    symlink) ln -s test.log "$UP" ;;
    hardlink) ln "$LOG" "$UP" ;;
    renamed) ln "$LOG" "$WORK/.other" && mv "$WORK/.other" "$UP" ;;
  esac
  post
  wait_for "UPLOADファイルに書き込めない;_; この書き込みは取り消しました."
  log_unchanged "W, $how"
  send_keys x
  wait_gone "UPLOADファイルに書き込めない"
  # E reads it, but its write-back is refused and the copy kept.
  send_keys e
  wait_for "UPLOADファイルは元のままです."
  assert_screen_has "編集した内容は ./pamu_u."
  log_unchanged "E, $how"
  send_keys x
  wait_gone "UPLOADファイルは元のままです."
  send_keys q
  assert_exit 1
  rm -rf "$WORK"/pamu_u.*
  ok "an upload file made a link to the log ($how) is refused by W and E"
done
rm -f "$UP"

# --- the export and a running reader's working files -----------------------------------------
start_pamu -n reader test.log
wait_for "合計"
cp "$WORK/pamu_w.tmp" "$WORK/.w-before"
cp "$WORK/pamu_p.tmp" "$WORK/.p-before"
for f in pamu_w.tmp pamu_p.tmp; do
  (cd "$WORK" && env -i PATH=/usr/bin:/bin LANG=C.UTF-8 "$PAMU" --export-mbox test.log "$f" \
    >"$WORK/.out" 2>"$WORK/.err")
  st=$?
  [ $st == 1 ] || fail "export over the reader's $f: status $st"
  grep -q "動いているぱむちゃんの作業ファイルです" "$WORK/.err" || fail "export over $f: $(cat "$WORK/.err")"
done
cmp -s "$WORK/pamu_w.tmp" "$WORK/.w-before" && cmp -s "$WORK/pamu_p.tmp" "$WORK/.p-before" ||
  fail "the export wrote over the reader's working files"
send_keys Right
wait_for "B1234"
send_keys q
assert_exit 1
ok "the export refuses a running reader's message and pointer files"

# --- E's copy and a signal -------------------------------------------------------------------
printf 'EW12\r\ntitle\r\nY\r\nthe entry of an earlier run\r\n//\r\nS\r\n' >"$UP"
cp "$UP" "$WORK/.up-before"
# The stand-in editor saves an edit, says so, and waits to be ended.
cat >"$WORK/slow-editor.sh" <<EOF
#!/bin/bash
for last; do :; done
printf 'an edit of the user\n' >>"\$last"
: >$(printf %q "$WORK/.saved")
exec sleep 60
EOF
chmod +x "$WORK/slow-editor.sh"
make_cfg QUICK_END=1 EDITOR=slow-editor.sh >/dev/null
for sig in TERM KILL; do
  rm -f "$WORK/.saved"
  start_pamu -n "e$sig" test.log
  wait_for "上書きしますか？"
  send_keys n
  wait_for "合計"
  pid=$(pamu_pid)
  send_keys e
  wait_until 10 "the editor to save" test -e "$WORK/.saved"
  kill -s $sig "$pid"
  wait_for "EXIT="
  copy=$(ls "$WORK"/pamu_u.*/UPLOAD.TXT 2>/dev/null | head -1)
  [ -n "$copy" ] && grep -q "an edit of the user" "$copy" || fail "SIG$sig: the edited copy is gone"
  cmp -s "$UP" "$WORK/.up-before" || fail "SIG$sig: the upload file changed"
  if [ $sig = TERM ]; then
    assert_screen_has "編集した内容は ./pamu_u."
  fi
  # The next start names it, and takes away the new file a killed rewrite left.
  printf 'half written' >"$WORK/.pamu_tmp.Ab12Cd"
  make_cfg QUICK_END=1 EDITOR=fake-editor.sh >/dev/null
  start_pamu -n "after$sig" test.log
  wait_for "UPLOADファイルを編集した内容が残っています:"
  assert_screen_has "./pamu_u."
  [ -e "$WORK/.pamu_tmp.Ab12Cd" ] && fail "SIG$sig: the stale temporary was left"
  send_keys n
  wait_for "合計"
  send_keys Right
  wait_for "B1234"
  send_keys q
  assert_exit 1
  [ -n "$(ls -d "$WORK"/pamu_u.* 2>/dev/null)" ] || fail "SIG$sig: the next run removed the copy"
  rm -rf "$WORK"/pamu_u.*
  make_cfg QUICK_END=1 EDITOR=slow-editor.sh >/dev/null
  ok "SIG$sig during E keeps the copy; the next start names it and removes a stale temporary"
done

# A copy that holds only what the upload file holds is no one's work: taken away, not named.
mkdir "$WORK/pamu_u.Zz9Yy8"
printf 'EW12\ntitle\nY\nthe entry of an earlier run\n//\nS\n' >"$WORK/pamu_u.Zz9Yy8/UPLOAD.TXT"
make_cfg QUICK_END=1 EDITOR=fake-editor.sh >/dev/null
start_pamu -n unchanged test.log
wait_for "上書きしますか？"
assert_screen_lacks "編集した内容が残っています"
[ -e "$WORK/pamu_u.Zz9Yy8" ] && fail "an unchanged copy was left"
send_keys n
wait_for "合計"
send_keys q
assert_exit 1
ok "a left copy that is the upload file as it is goes without a word"

# --- an editor that leaves a file of its own in E's directory ---------------------------------
cat >"$WORK/backup-editor.sh" <<'EOF'
#!/bin/bash
for last; do :; done
cp "$last" "$last~"
printf 'edited\n' >>"$last"
EOF
chmod +x "$WORK/backup-editor.sh"
make_cfg QUICK_END=1 EDITOR=backup-editor.sh >/dev/null
start_pamu -n backup test.log
wait_for "上書きしますか？"
send_keys n
wait_for "合計"
send_keys e
wait_for "エディタの作ったファイルが残っているので"
assert_screen_has "./pamu_u."
grep -q "^edited" "$UP" || fail "the edit was not written back"
send_keys x
wait_gone "エディタの作ったファイル"
send_keys q
assert_exit 1
ls "$WORK"/pamu_u.*/UPLOAD.TXT~ >/dev/null 2>&1 || fail "the editor's backup went"
ok "an editor's own file in E's directory keeps the directory, named"
