# Programs run on the terminal: an editor that exits with terminal modes left on (insert, origin
# in a scroll region, application cursor keys and keypad, line drawing in G0 or shifted out to
# G1) gives back a correct view, keys that work, and normal modes after the quit; SIGTERM or
# SIGHUP while the editor runs ends the editor too (one that ignores SIGTERM is hung up), gives
# the terminal back and leaves no working file.
source "$(dirname "$0")/lib.sh" "$@"

make_log test.log banner board:12:3:30 mail:2 bye >/dev/null

# The stand-in editor that leaves modes on: writes what $HOME/leave holds (a printf format).
cat >"$WORK/modes-editor.sh" <<'SH'
#!/bin/sh
printf "$(cat "$HOME/leave")"
SH
# The stand-in editor that stays open until a signal ends it; with HOLD_IGNORE=1 it ignores
# SIGTERM, as an interactive shell does.
cat >"$WORK/hold-editor.sh" <<'SH'
#!/bin/sh
echo $$ >"$HOME/editor.pid"
[ "${HOLD_IGNORE:-0}" = 1 ] && trap '' TERM
echo "EDITOR HOLDS $1"
exec sleep 1000
SH
chmod +x "$WORK/modes-editor.sh" "$WORK/hold-editor.sh"

modes() {
  tm display-message -p -t "$TARGET" '#{insert_flag},#{keypad_cursor_flag},#{keypad_flag},#{origin_flag}'
}

# --- modes left on by the editor ---------------------------------------------------------------
make_cfg CLOCK=0 QUICK_END=1 EDITOR=modes-editor.sh >/dev/null
start_pamu test.log
wait_for "合計"
send_keys Right
wait_for "B12 本文 001"
view=$(look)

LEFT=(
  '\033[4h\033[5;20r\033[?6h\033[?1h\033=\033(0'
  '\033)0\016\033[?1h'
)
for left in "${LEFT[@]}"; do
  printf '%s' "$left" >"$WORK/leave"
  send_keys r
  wait_for "書き込みますか？"
  # The status bar over the editor's last screen: drawn with letters, where it belongs.
  wait_for_at 1 1 " PAMU v1.08 by Sorakin"
  [ "$(modes)" == "0,0,0,0" ] || fail "modes after the editor [$left]: $(modes)"
  send_keys Escape
  wait_until 5 "the view to come back [$left]" pane_is "$view"
  # The keypad's 2 and 8 scroll as they do in numeric mode, the arrows move as ever.
  send_keys KP2
  wait_for_row 2 "Date 1995/01/05"
  send_keys KP8
  wait_for_row 2 "Message  #  12"
  send_keys Down
  wait_for_row 2 "Date 1995/01/05"
  send_keys Up
  wait_until 5 "the view [$left]" pane_is "$view"
  ok "an editor that left [$left] on: the view is right, the keys work"
done
send_keys q
assert_exit 1
[ "$(modes)" == "0,0,0,0" ] || fail "modes after the quit: $(modes)"
assert_terminal_sane
ok "after the quit: insert, cursor keys, keypad and origin modes off, text as typed"

# --- SIGTERM and SIGHUP while the editor runs ----------------------------------------------------
make_cfg CLOCK=0 QUICK_END=1 EDITOR=hold-editor.sh >/dev/null
for round in "TERM 0" "TERM 1" "HUP 0"; do
  read -r sig ignore <<<"$round"
  rm -f "$WORK/editor.pid"
  start_pamu -n "sig$sig$ignore" -e "HOLD_IGNORE=$ignore" test.log
  wait_for "合計"
  send_keys Right
  wait_for "B12 本文 001"
  send_keys r
  wait_for "EDITOR HOLDS"
  editor=$(cat "$WORK/editor.pid")
  _running "$editor" || fail "no editor runs"
  [ -e "$WORK/pamu_e.tmp" ] || fail "no edit file while the editor runs"
  kill -"$sig" "$(pamu_pid)"
  assert_exit 1
  wait_until 2 "the editor to end" not_running "$editor"
  for f in pamu_w.tmp pamu_p.tmp pamu_e.tmp; do
    [ ! -e "$WORK/$f" ] || fail "SIG$sig: $f left behind"
  done
  [ ! -e "$WORK/UPLOAD.TXT" ] || fail "SIG$sig: an entry was written"
  assert_terminal_sane
  ok "SIG$sig during the editor (ignoring SIGTERM: $ignore): the editor ended, terminal restored, working files gone"
done
