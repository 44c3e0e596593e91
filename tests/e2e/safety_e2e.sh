# Working-file safety: no symbolic link is followed, no file of another user is taken over, a
# second reader on the same working files stops without touching them, and SIGTERM or SIGHUP
# end the program like a quit.
source "$(dirname "$0")/lib.sh" "$@"

make_cfg >/dev/null
make_log test.log banner board:12:3:5 mail:2 board:13:1 bye >/dev/null
W=$WORK/pamu_w.tmp
P=$WORK/pamu_p.tmp

# --- a symbolic link planted at a working file is not followed --------------------------------
for c in "pamu_w.tmp#テンポラリファイル pamu_w.tmp が開けにゃい;_;" \
  "pamu_p.tmp#ポインタファイル pamu_p.tmp が開けにゃい;_;"; do
  IFS='#' read -r file msg <<<"$c"
  rm -f "$W" "$P"
  printf 'precious\n' >"$WORK/victim"
  ln -s victim "$WORK/$file"
  start_pamu -n "link-${file%.tmp}" test.log
  assert_exit 1
  assert_screen_has "$msg"
  [ "$(cat "$WORK/victim")" == precious ] || fail "the victim of the link at $file was changed"
  [ -L "$WORK/$file" ] || fail "the link at $file was replaced"
  ok "link at $file refused, victim untouched"
done
rm -f "$W" "$P" "$WORK/victim"

# --- a working file of another user is refused and left as it is ------------------------------
if printf 'theirs\n' >"$W" && chown nobody "$W" 2>/dev/null; then
  start_pamu -n foreign test.log
  assert_exit 1
  assert_screen_has "テンポラリファイル pamu_w.tmp が開けにゃい;_;"
  [ "$(cat "$W")" == theirs ] || fail "another user's pamu_w.tmp was changed"
  ok "another user's pamu_w.tmp refused"
else
  echo "note: cannot create a file of another user here; that check did not run"
fi
rm -f "$W" "$P"

# --- a second reader on the same working files ------------------------------------------------
start_pamu -n first test.log
wait_for "合計"
send_keys Right
wait_for "B12 本文 001"
wsize=$(file_size "$W")
psize=$(file_size "$P")
[ "$wsize" -gt 0 ] && [ "$psize" -eq 24 ] || fail "unexpected working file sizes $wsize/$psize"

start_pamu -n second test.log
assert_exit 1
assert_screen_has "pamu_w.tmp"
assert_screen_has "使用中"
[ "$(file_size "$W")" == "$wsize" ] || fail "the second reader changed pamu_w.tmp"
[ "$(file_size "$P")" == "$psize" ] || fail "the second reader changed pamu_p.tmp"
ok "a second reader stops and leaves the first one's files alone"

use_session first
send_keys Right
wait_for "ML1 本文 001"
assert_cols 1 65 75 "    2/    3"
quit_pamu
[ ! -e "$W" ] && [ ! -e "$P" ] || fail "working files left after the quit"
ok "the first reader goes on reading and quits cleanly"

# --- SIGTERM and SIGHUP end the program like a quit -----------------------------------------
for sig in TERM HUP; do
  start_pamu -n "sig$sig" test.log
  wait_for "合計"
  send_keys Right
  wait_for "B12 本文 001"
  [ -e "$W" ] && [ -e "$P" ] || fail "no working files while running"
  kill -"$sig" "$(pamu_pid)"
  wait_for "EXIT="
  assert_terminal_sane
  [ ! -e "$W" ] && [ ! -e "$P" ] || fail "working files left after SIG$sig"
  assert_screen_lacks "B12 本文"
  ok "SIG$sig: terminal restored, working files gone"
done
