# The command shell: a stand-in $SHELL runs on the terminal's own screen with the banner and
# gets the keys; one that sends SIGINT to its whole process group ends, the reader goes on with
# its working files and the screen comes back repainted; a shell that cannot be started is
# reported.
source "$(dirname "$0")/lib.sh" "$@"

make_cfg CLOCK=0 >/dev/null
make_log test.log banner board:12:3:30 mail:2 bye >/dev/null
cat >"$WORK/fake-shell.sh" <<'SH'
#!/bin/bash
echo "FAKE SHELL $0"
while IFS= read -r line; do
  case $line in
    int) kill -INT 0 ;;
    exit) exit 0 ;;
    *) echo "ran: $line" ;;
  esac
done
SH
chmod +x "$WORK/fake-shell.sh"


start_pamu -r 30 -e "SHELL=$WORK/fake-shell.sh" test.log
wait_for "合計"
send_keys Right
wait_for "B12 本文 001"
view=$(look)

send_keys '!'
wait_for "FAKE SHELL $WORK/fake-shell.sh"
assert_screen_has "Type 'exit' to return to PAMUchan..."
[ "$(pane_flag alternate_on)" == 0 ] || fail "the shell runs on the alternate screen"
[ "$(pane_flag cursor_flag)" == 1 ] || fail "cursor hidden in the shell"
[ "$(pane_flag mouse_any_flag)" == 0 ] || fail "mouse reporting on in the shell"
send_text "echo hello"
send_keys Enter
wait_for "ran: echo hello"
send_text exit
send_keys Enter
wait_until 5 "the message view to come back" pane_is "$view"
[ "$(pane_flag cursor_flag)" == 0 ] || fail "cursor shown after the shell"
ok "the shell runs with the banner on the terminal's screen; the view comes back"

# A child that sends SIGINT to its process group: the reader ignores it while it waits.
send_keys '!'
wait_for "FAKE SHELL"
send_text int
send_keys Enter
wait_until 5 "the message view to come back" pane_is "$view"
_running "$(pamu_pid)" || fail "pamu ended"
[ -e "$WORK/pamu_w.tmp" ] && [ -e "$WORK/pamu_p.tmp" ] || fail "working files gone"
send_keys Right
wait_for "ML1 本文 001"
ok "SIGINT in the shell leaves the reader running with its working files"

quit_pamu

# No such shell: one line, a key, and the reader goes on.
start_pamu -n noshell -e "SHELL=$WORK/no-such-shell" test.log
wait_for "合計"
send_keys Right
wait_for "B12 本文 001"
view=$(look)
send_keys '!'
wait_for "を起動できましぇん;_;"
got=$(fold_text "$(row 5)")
[[ $got == "シェル /tmp/"*"… を起動できましぇん;_;  キーかマウスを押してください." ]] ||
  fail "not the one-line message with the name cut: [$got]"
send_keys x
wait_until 5 "the message view to come back" pane_is "$view"
ok "a shell that cannot be started is reported and the reader goes on"
