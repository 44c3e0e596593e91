# The file-size limit (RLIMIT_FSIZE, lowered on the running reader with prlimit): a write past it
# fails like one to a full disk instead of ending the reader. The entry is dropped with its
# message and the upload file left as it was, the cut file and the print file report their
# message, and the save of the reading position ends the run with its message, the record file
# unchanged; the terminal comes back in its normal mode.
source "$(dirname "$0")/lib.sh" "$@"

command -v prlimit >/dev/null || {
  echo "skipped: no prlimit"
  exit 0
}

make_cfg CLOCK=0 QUICK_END=1 DEF_CUTFILE=cut.txt PRINTOR=1 PRINT_PROG=cat >/dev/null
# ZZ matches the OUT_FILE pair: the upload file is ZZUP.TXT and S records the position.
make_log ZZ01.LOG banner board:12:3:30 mail:2 bye >/dev/null
printf 'old entry\r\n' >"$WORK/ZZUP.TXT"
printf 'AB /b 7\r\n' >"$WORK/pamu.dat"
cp "$WORK/ZZUP.TXT" "$WORK/upload.before"
cp "$WORK/pamu.dat" "$WORK/record.before"

start_pamu ZZ01.LOG
wait_for "上書きしますか？"
send_keys Enter  # append
wait_for "合計"
send_keys Right
wait_for "B12 本文 001"
view=$(look)
# 16 bytes: the upload file holds 11, so the entry's one write crosses the limit (and is cut
# short); the cut file is written on after 16 bytes, a write the limit refuses outright (the
# one that would raise SIGXFSZ).
prlimit --pid "$(pamu_pid)" --fsize=16: || fail "prlimit failed"

# A new post: title, the editor (which the limit ends too), Y: the entry cannot be written.
send_keys w
wait_for "タイトルをどうぞ>"
send_text "t"
send_keys Enter
wait_for "書き込みますか？"
send_keys y
wait_for "UPLOADファイルに書き込めない;_; この書き込みは取り消しました."
send_keys Space
wait_until 5 "the view to come back" pane_is "$view"
cmp -s "$WORK/ZZUP.TXT" "$WORK/upload.before" || fail "the upload file changed"
ok "an entry past the limit is dropped with its message, the upload file as it was"

send_keys c
wait_for "ファイル名>cut.txt"
send_keys Enter
wait_for "ファイル cut.txt がオープンできにゃい;_;"
send_keys Space
wait_until 5 "the view to come back" pane_is "$view"
[ ! -e "$WORK/cut.txt" ] || fail "a half-written cut file is left"
ok "a cut past the limit reports the cut file's message"

send_keys p
wait_for "印刷しますか？"
send_keys y
wait_for "テンポラリファイル pamu_o.tmp がオープンできない;_;"
send_keys Space
wait_until 5 "the view to come back" pane_is "$view"
[ ! -e "$WORK/pamu_o.tmp" ] || fail "a half-written print file is left"
ok "printing past the limit reports the print file's message"

# The reader still reads.
send_keys Right
wait_for "ML1 本文 001"
_running "$(pamu_pid)" || fail "pamu ended"

send_keys s
wait_for "記録しますか？"
send_keys Enter
# The message stands where the box left the cursor (and wraps there).
wait_for "記録ファイル pamu.dat がオープン"
assert_exit 1
cmp -s "$WORK/pamu.dat" "$WORK/record.before" || fail "the record file changed"
# A fatal end leaves the working files, as every fatal end does; the record file's new copy
# is not left beside it.
left=$(cd "$WORK" && ls -A | grep '^\.pamu_dat\.')
[ -z "$left" ] || fail "the record file's temporary file is left: $left"
assert_terminal_sane
ok "a save past the limit ends the run with its message, the record file as it was"
