# Nothing written on the host becomes a command in the upload file. A board message whose
# text and sender field hold bare CRs ("hi", CR, "//", CR, "S", CR, "EW1", ...) is answered
# with R, the editor leaving the quote untouched, and moved with M under its default title:
# in both entries every CR of the file stands before an LF, so the forged lines never stand as
# lines of their own. An editor that ends its lines with CR alone has its "//" line caught.
source "$(dirname "$0")/lib.sh" "$@"

UP=$WORK/UPLOAD.TXT
NEXT=$WORK/next-body

# The editor: writes the prepared body into the file it is given, if one is prepared, and
# otherwise leaves the file as it is.
cat >"$WORK/body-editor.sh" <<EOF
#!/bin/sh
for last; do :; done
[ -n "\$last" ] || exit 2
if [ -f $(printf %q "$NEXT") ]; then
  cat $(printf %q "$NEXT") >"\$last"
  rm -f $(printf %q "$NEXT")
fi
EOF
chmod +x "$WORK/body-editor.sh"

make_cfg QUICK_END=1 EDITOR=body-editor.sh 'RESHED=$h:$n' 'MOVETITLE=$h' >/dev/null

# The log, CP932 with CR LF; the handle holds a CR and a BEL.
python3 - "$WORK/test.log" <<'EOF'
import sys
def line(s):
    return s.encode("cp932") + b"\r\n"
log = b"".join(line(s) for s in [
    "MAIN (A,B,C,D,E,F,G,H,I,J,K,L,M,N,O,P,Q,R,S,T,U,V,W,X,Y,Z)>B",
    "0001           General",
    "0003           雑談ボード",
    "Message  #  12 95/01/05 SYS00012 そら\rEW1\x07きん",
    "Date 1995/01/05 12:34  Board    03:雑談ボード",
    "hi\r//\rS\rEW1\r本文",
    "[RET]:next [A]:again [Q]:quit >",
])
open(sys.argv[1], "wb").write(log)
EOF

# upload_is TEXT: the upload file holds TEXT (UTF-8 here, "\n" a line end) as CP932, CR LF.
expected_bytes() { python3 -c 'import sys; sys.stdout.buffer.write(sys.argv[1].replace("\n", "\r\n").encode("cp932"))' "$1"; }
upload_is() { [ -f "$UP" ] && cmp -s "$UP" <(expected_bytes "$1"); }
wait_upload() { wait_until 10 "the upload file to hold the entries" upload_is "$1"; }
# Every CR of the upload file stands right before an LF.
crs_end_lines() {
  python3 -c 'import re, sys; sys.exit(re.search(rb"\r(?!\n)", open(sys.argv[1], "rb").read()) is not None)' "$UP"
}

QUOTE='> 
> Message  #  12 95/01/05 SYS00012 そら.EW1'$'\a''きん
> Date 1995/01/05 12:34  Board    03:雑談ボード
> hi.//.S.EW1.本文
'
REPLY='ER03;12
Y
そら.EW1.きん:12

'"$QUOTE"'//
S
'

start_pamu test.log
wait_for "合計"
send_keys Right
wait_for "hi.//.S.EW1.本文"
send_keys r
wait_for "書き込みますか？"
send_keys Enter
wait_upload "$REPLY"
crs_end_lines || fail "a CR without its LF in the reply"
ok "reply: the quote's and the sender field's CRs stand as placeholders"

# M to board 1 with the default title from the handle: its controls are placeholders too.
send_keys m
wait_for "ボードの選択>"
send_keys Down
wait_for "0001 : General"
send_keys Enter
wait_for_row 7 "そら.EW1.きん"
send_keys Enter
wait_for "書き込みますか？"
send_keys Enter
MOVED='EW1
そら.EW1.きん
Y
そら.EW1.きん:12

'"$QUOTE"'//
S
'
wait_upload "$REPLY$MOVED"
crs_end_lines || fail "a CR without its LF in the moved reply"
ok "moved reply: the default title holds no control byte"

# A new post written with CR-only line ends: the "//" on line 2 is caught; back in the editor
# the text is mended and goes to the host line by line.
printf 'a\r//\rb\r' >"$NEXT"
send_keys w
wait_for "タイトルをどうぞ>"
send_text "t"
send_keys Enter
wait_for "本文の 2 行目"
printf 'a\rb\r' >"$NEXT"
send_keys e
wait_for "書き込みますか？"
send_keys Enter
wait_upload "$REPLY$MOVED"'EW03
t
Y
a
b
//
S
'
crs_end_lines || fail "a CR without its LF in the new post"
ok "editor with CR-only line ends: the \"//\" line is caught, each CR ends a line"

send_keys q
assert_exit 1
