# The user's files are never clobbered by the working files: a working file with another name
# (a hard link) is refused, a log that is one of the working files is refused before anything is
# emptied, a quit or a signal deletes only what this run made, and a log that is no regular file
# (a FIFO, a device) is refused at once instead of hanging.
source "$(dirname "$0")/lib.sh" "$@"

make_cfg QUICK_END=1 >/dev/null
make_log test.log banner board:12:3:5 mail:2 bye >/dev/null
cp "$WORK/test.log" "$WORK/test.orig"

# --- a hard-linked working file is refused like a symbolic link -------------------------------
for c in "pamu_w.tmp#テンポラリファイル pamu_w.tmp が開けにゃい;_;" \
  "pamu_p.tmp#ポインタファイル pamu_p.tmp が開けにゃい;_;"; do
  IFS='#' read -r file msg <<<"$c"
  printf 'precious\n' >"$WORK/victim"
  ln "$WORK/victim" "$WORK/$file"
  before=$(snapshot)
  start_pamu -n "hard-${file%.tmp}" test.log
  assert_exit 1
  assert_screen_has "$msg"
  unchanged "$before" || fail "a user file changed with $file hard-linked"
  rm -f "$WORK/victim" "$WORK"/pamu_*.tmp
  ok "hard link at $file refused, every file as it was"
done

# --- a log that is one of the working files ---------------------------------------------------
for f in pamu_w.tmp pamu_p.tmp pamu_e.tmp pamu_o.tmp; do
  cp "$WORK/test.orig" "$WORK/$f"
  before=$(snapshot)
  start_pamu -n "log-${f%.tmp}" "$f"
  assert_exit 1
  assert_screen_has "ログファイル $f が開けにゃい;_;"
  unchanged "$before" || fail "pamu $f changed a file"
  rm -f "$WORK"/pamu_*.tmp
  ok "pamu $f refused, every file as it was"
done
# The same file under another name of the log.
ln "$WORK/test.log" "$WORK/pamu_e.tmp"
before=$(snapshot)
start_pamu -n log-linked test.log
assert_exit 1
assert_screen_has "ログファイル test.log が開けにゃい;_;"
unchanged "$before" || fail "a log linked at pamu_e.tmp was changed"
rm -f "$WORK/pamu_e.tmp"
ok "a log that is the edit file under another name refused"

# --- a quit or a signal deletes only the files this run made ----------------------------------
for how in quit TERM; do
  printf 'not made by this run\n' >"$WORK/pamu_e.tmp"
  printf 'nor this\n' >"$WORK/pamu_o.tmp"
  before=$(snapshot)
  start_pamu -n "leftover-$how" test.log
  wait_for "合計"
  send_keys Right
  wait_for "B12 本文 001"
  if [ $how == quit ]; then send_keys q; else kill -TERM "$(pamu_pid)"; fi
  assert_exit 1
  [ ! -e "$WORK/pamu_w.tmp" ] && [ ! -e "$WORK/pamu_p.tmp" ] ||
    fail "$how: the message and pointer files were left"
  unchanged "$before" || fail "$how: a file this run did not make was changed or deleted"
  ok "$how: the run's own working files deleted, the others kept"
done
rm -f "$WORK"/pamu_*.tmp

# --- a log that is not a regular file ends at once ---------------------------------------------
mkfifo "$WORK/fifo.log"
for log in fifo.log /dev/zero; do
  start_pamu -n "special-$(basename "$log" .log)" "$log"
  assert_exit 1 1
  assert_screen_has "ログファイル $log が開けにゃい;_;"
  assert_terminal_sane
  ok "$log refused within a second"
done
