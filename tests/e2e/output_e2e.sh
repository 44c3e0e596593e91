# Cut to file and printing: C writes the shown message into the default or a typed file (also a
# Japanese name, typed in the terminal), refuses a 31st byte, reports a name it cannot open;
# P asks with N preselected, and Y hands the message to a stand-in print program through a
# TMP directory whose name holds a blank; keys typed while it runs are not taken.
source "$(dirname "$0")/lib.sh" "$@"

# The stand-in print program: says what it got, waits until the test lets it go, keeps a copy
# of the file it was given.
cat >"$WORK/printer.sh" <<'EOF'
#!/bin/sh
printf '%s\n' "$#" "$@" >"$HOME/printer.args"
cp "$1" "$HOME/printed.txt"
echo "PRINTER RUNNING"
while [ ! -e "$HOME/printer.go" ]; do sleep 0.05; done
EOF
chmod +x "$WORK/printer.sh"
mkdir "$WORK/my tmp"

make_cfg CLOCK=0 PRINTOR=1 PRINT_PROG=printer.sh DEF_CUTFILE=CUT.TXT >/dev/null
make_log test.log banner board:12:3:3 board:13:1:3 bye >/dev/null

# The first message as a user-side file: an empty line, the header lines and the body, UTF-8
# with LF.
{
  echo
  echo "Message  #  12 95/01/05 SYS00012 そらきん12"
  echo "Date 1995/01/05 12:34  Board    03:雑談ボード"
  for k in 1 2 3; do printf 'B12 本文 %03d あいうえお abcdefg\n' "$k"; done
} >"$WORK/expected.txt"

same_as_message() { cmp -s "$WORK/expected.txt" "$1" || fail "$1 differs: $(od -c "$1" | head)"; }

start_pamu -e "TMP=$WORK/my tmp/" test.log
wait_for "合計"
send_keys Right
wait_for "B12 本文 001"

# C then RET: the default file.
send_keys c
wait_for_row 5 "ファイル名>CUT.TXT"
assert_row 2 "[書き込みカット]  (ESC:取り消し, HOME-CLR:入力文字クリア, *:デフォルトファイル)"
send_keys Enter
wait_for_row 2 "Message  #  12"
same_as_message "$WORK/CUT.TXT"
ok "C and RET write the shown message into DEF_CUTFILE"

# A Japanese name typed in the terminal.
send_keys C Home
wait_for_row 5 "ファイル名>"
send_text "記録.txt"
wait_for_row 5 "ファイル名>記録.txt"
send_keys Enter
wait_for_row 2 "Message  #  12"
same_as_message "$WORK/記録.txt"
ok "a Japanese name typed in the terminal names the file"

# 31 characters: the notice, and 30 kept.
X30=xxxxxxxxxxxxxxxxxxxxxxxxxxxxxx
send_keys c Home
wait_for_row 5 "ファイル名>"
send_text "${X30}y"
wait_for_at 3 1 "※これ以上は入力できません"
assert_row 5 "ファイル名>$X30"
send_keys Enter
wait_for_row 2 "Message  #  12"
same_as_message "$WORK/$X30"
ok "a 31st character shows the notice and 30 are kept"

# A character that CP932 cannot hold is refused with its notice; ESC then writes nothing.
send_keys c Home
wait_for_row 5 "ファイル名>"
send_text "a😀b"
wait_for_at 3 1 "※この文字は入力できません"
assert_row 5 "ファイル名>ab"
send_keys Escape
wait_for_row 2 "Message  #  12"
[ ! -e "$WORK/ab" ] && [ ! -e "$WORK/a" ] || fail "ESC wrote a file"
ok "a character outside CP932 is refused with a notice; ESC writes nothing"

# A name in a missing directory.
send_keys c Home
wait_for_row 5 "ファイル名>"
send_text "nodir/cut.txt"
send_keys Enter
wait_for_row 2 "ファイル nodir/cut.txt がオープンできにゃい;_;"
send_keys Space
wait_for_row 2 "Message  #  12"
assert_row 4 "B12 本文 001 あいうえお abcdefg"
[ ! -e "$WORK/nodir" ] || fail "a directory was made"
ok "a name in a missing directory is reported, then the view comes back"

# P, RET: N is preselected and nothing is printed.
send_keys p
wait_for " 印刷しますか？ "
send_keys Enter
wait_gone " 印刷しますか？ "
wait_for_row 2 "Message  #  12"
[ ! -e "$WORK/printer.args" ] || fail "RET printed"
ok "P then RET prints nothing"

# P, Y: the stand-in gets one argument, the print file, holding the message.
send_keys P
wait_for " 印刷しますか？ "
send_keys y
wait_for "PRINTER RUNNING"
send_keys Right # typed while printing: not a command afterwards
touch "$WORK/printer.go"
wait_for_row 2 "Message  #  12"
keys_handled
assert_cols 1 65 75 "    1/    2"
printf '1\n%s\n' "$WORK/my tmp/pamu_o.tmp" | cmp -s - "$WORK/printer.args" ||
  fail "print program arguments: $(cat "$WORK/printer.args")"
same_as_message "$WORK/printed.txt"
[ ! -e "$WORK/my tmp/pamu_o.tmp" ] || fail "the print file is still there"
ok "Y prints the message through the print program; the print file is gone afterwards"
