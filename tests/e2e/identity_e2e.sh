# The session's files are never one another: an upload file that is the log (by its name, a hard
# link or a symbolic link), a working file or no regular file is refused at start-up before
# anything is touched; a cut to the upload file's, the log's or the record file's name leaves
# them byte for byte; an upload file that became a FIFO does not hang an entry; an edit file
# that the editor replaced by a symbolic link is not read through it.
source "$(dirname "$0")/lib.sh" "$@"

BANNER="ＫＴＢＢＳオフライン書き込みツール ぱむちゃん -- PAMU.exe version1.08"
UP_FAIL="UPLOADファイルが開けない;_;"
UP=$WORK/UPLOAD.TXT

make_log test.log banner board:12:3:5 bye >/dev/null
cp "$WORK/test.log" "$WORK/test.orig"

# --- start-up: upload files that are refused -------------------------------------------------
# Each case: NAME # set-up commands (run in $WORK) # settings of the configuration.
CASES=(
  "the log by its name##DEFAULTF=test.log"
  "a hard link to the log#ln test.log UP.TXT#DEFAULTF=UP.TXT"
  "a symbolic link to the log#ln -s test.log UP.TXT#DEFAULTF=UP.TXT"
  "the edit file's name#rm -f pamu_e.tmp#DEFAULTF=pamu_e.tmp"
  "the message file's name by OUT_FILE##OUT_FILE=te pamu_w.tmp"
  "a FIFO#mkfifo UP.TXT#DEFAULTF=UP.TXT"
)
n=0
for c in "${CASES[@]}"; do
  IFS='#' read -r name setup cfg <<<"$c"
  n=$((n + 1))
  rm -f "$WORK/UP.TXT"
  make_cfg "$cfg" >/dev/null
  (cd "$WORK" && eval "$setup") || fail "$name: set-up failed"
  before=$(snapshot)
  start_pamu -n "start$n" test.log
  assert_exit 1 2
  got=()
  mapfile -t got < <(screen | sed 's/[[:space:]]*$//' | grep -v '^$')
  want=("$UP_FAIL" "$BANNER" "EXIT=1")
  [ "${got[*]}" == "${want[*]}" ] ||
    fail "$name: expected the lines [$(printf '%s/' "${want[@]}")], got [$(printf '%s/' "${got[@]}")]"
  cmp -s "$WORK/test.log" "$WORK/test.orig" || fail "$name: the log was changed"
  unchanged "$before" || fail "$name: a file was changed"
  [ -z "$(cd "$WORK" && find . -name 'pamu_*.tmp')" ] || fail "$name: a working file was made"
  assert_terminal_sane
  ok "upload file that is $name: refused at start-up, every file as it was"
done
rm -f "$WORK/UP.TXT"

# --- a cut to the session's own files --------------------------------------------------------
make_cfg DEFAULTF=UPLOAD.TXT MEMORYFILE=pamu.dat QUICK_END=1 >/dev/null
printf 'ER03;1\r\nY\r\nold entry\r\n//\r\nS\r\n' >"$UP"
printf 'ZZ other.log 3\r\n' >"$WORK/pamu.dat"
ln -s UPLOAD.TXT "$WORK/up-link"
cp "$UP" "$WORK/upload.orig"
cp "$WORK/pamu.dat" "$WORK/record.orig"

# cut_refused NAME: C with NAME typed is refused with the cut file's message; a key gives the
# view back.
cut_refused() {
  send_keys c Home
  wait_for_row 5 "ファイル名>"
  send_text "$1"
  wait_for_row 5 "ファイル名>$1"
  send_keys Enter
  wait_for_row 2 "ファイル $1 がオープンできにゃい;_;"
  send_keys Space
  wait_for_row 2 "Message  #  12"
}

start_pamu -n cut test.log
wait_for "上書きしますか？"
send_keys Enter # append
wait_for "合計"
send_keys Right
wait_for "B12 本文 001"
for name in UPLOAD.TXT test.log pamu.dat up-link; do
  cut_refused "$name"
  cmp -s "$UP" "$WORK/upload.orig" || fail "a cut to $name changed the upload file"
  cmp -s "$WORK/test.log" "$WORK/test.orig" || fail "a cut to $name changed the log"
  cmp -s "$WORK/pamu.dat" "$WORK/record.orig" || fail "a cut to $name changed the record file"
  [ -L "$WORK/up-link" ] || fail "a cut to $name replaced the link"
  ok "a cut to $name is refused; the upload file, the log and the record file as they were"
done
# A record file still to be made is not made by a cut.
rm "$WORK/pamu.dat"
cut_refused pamu.dat
[ ! -e "$WORK/pamu.dat" ] || fail "a cut made the record file"
ok "a cut to the name of a record file still to be made is refused and makes nothing"
# Another file of that kind of name is written as ever.
send_keys c Home
wait_for_row 5 "ファイル名>"
send_text "up.txt"
send_keys Enter
wait_for_row 2 "Message  #  12"
[ -s "$WORK/up.txt" ] || fail "an ordinary cut file was not written"
ok "an ordinary cut file is still written"
send_keys q
assert_exit 1

# --- an upload file that became a FIFO while the reader ran ----------------------------------
rm -f "$UP"
make_cfg DEFAULTF=UPLOAD.TXT QUICK_END=1 >/dev/null
start_pamu -n fifo test.log
wait_for "合計"
mkfifo "$UP"
send_keys Right
wait_for "B12 本文 001"
send_keys r
wait_for "書き込みますか？"
send_keys Enter
wait_for_row 2 "UPLOADファイルに書き込めない;_; この書き込みは取り消しました."
send_keys Space
wait_for_row 2 "Message  #  12"
keys_handled
[ -p "$UP" ] || fail "the FIFO was replaced"
send_keys q
assert_exit 1
assert_terminal_sane
ok "an entry to an upload file that is a FIFO is dropped with its message; no hang"
rm -f "$UP"

# --- an edit file replaced by a symbolic link --------------------------------------------------
cat >"$WORK/link-editor.sh" <<'EOF'
#!/bin/sh
for last; do :; done
rm -f "$last"
ln -s secret.txt "$last"
EOF
chmod +x "$WORK/link-editor.sh"
printf 'root:x:0:0:secret\n' >"$WORK/secret.txt"
cp "$WORK/secret.txt" "$WORK/secret.orig"
make_cfg EDITOR=link-editor.sh DEFAULTF=UPLOAD.TXT QUICK_END=1 >/dev/null
start_pamu -n link test.log
wait_for "合計"
send_keys Right
wait_for "B12 本文 001"
send_keys r
wait_for_row 2 "エディットファイルが開けにゃい;_;"
assert_screen_lacks "書き込みますか？"
send_keys Space
wait_for_row 2 "Message  #  12"
[ ! -e "$UP" ] || fail "an entry was written: $(cat -v "$UP")"
send_keys q
assert_exit 1
cmp -s "$WORK/secret.txt" "$WORK/secret.orig" || fail "the file behind the link was changed"
ok "an edit file replaced by a symbolic link is not read through it; nothing is written"
