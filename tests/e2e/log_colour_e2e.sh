# The host's colours in a log: a coloured message shows its text in its colours (the terminal's
# capture with attributes) and no placeholder, with the counts of its bytes; a row holding a
# clear, a cursor move and an OSC title changes nothing else on the screen and sets no title;
# "/" finds a word with a sequence inside it and marks it; LOG_COLOUR=0 shows the placeholders.
source "$(dirname "$0")/lib.sh" "$@"

make_cfg CLOCK=0 QUICK_END=1 >/dev/null
# Message 1 in colours; message 2 with sequences that must act on nothing. Prints the byte count
# of each as the status bar shows it.
counts=$(python3 - "$E2E_DIR" "$WORK/colour.log" <<'EOF'
import sys
sys.path.insert(0, sys.argv[1])
import mkfixture as m
one = m.board_header(1, 12) + [
    "\x1b[31m赤い\x1b[1m字\x1b[0m normal \x1b[32mgreen\x1b[m \x1b[44;97mblue\x1b[m",
    "\x1b[4munder\x1b[24m \x1b[7mrev\x1b[27m \x1b[38;5;196mred\x1b[m \x1b[38;2;0;0;238mblue\x1b[m",
]
two = m.board_header(2, 12) + [
    "clear\x1b[2J\x1b[H home \x1b]0;evil title\x07 \x1b[5;5Hmoved\x1bP1;2|dcs\x1b\\ end",
    "after",
]
end = ["[RET]:next [A]:again [Q]:quit >"]
with open(sys.argv[2], "wb") as f:
    f.write(m.enc(one + end + two + end))
for msg in (one, two):
    print(len(m.enc(msg[1:])))
EOF
)
read -r bytes1 bytes2 <<<"$(echo $counts)"

# styled_row N: the text of screen row N with each run of one look put after its SGR codes in
# braces ("{1;31}" bold red, "{}" plain), as the terminal's capture gives them; trailing blanks
# dropped.
styled_row() {
  tm capture-pane -e -p -t "$TARGET" | sed -n "${1}p" | python3 -c '
import re, sys
line = sys.stdin.read().rstrip("\n")
fg = bg = None
flags = set()
out, shown = [], None
for tok in re.split(r"(\x1b\[[0-9;]*m)", line):
    if tok.startswith("\x1b["):
        ps = [int(p or 0) for p in tok[2:-1].split(";")] if tok[2:-1] else [0]
        for p in ps:
            if p == 0:
                fg = bg = None
                flags = set()
            elif p in (1, 4, 7):
                flags.add(p)
            elif p in (22, 24, 27):
                flags.discard(p - 20)
            elif 30 <= p <= 37 or 90 <= p <= 97:
                fg = p
            elif p == 39:
                fg = None
            elif 40 <= p <= 47 or 100 <= p <= 107:
                bg = p
            elif p == 49:
                bg = None
        continue
    for ch in tok:
        look = ";".join(str(x) for x in sorted(flags | {fg, bg} - {None}))
        if ch != " " and look != shown:
            out.append("{" + look + "}")
            shown = look
        out.append(ch)
print("".join(out).rstrip())
'
}

start_pamu colour.log
wait_for "合計"
title=$(pane_flag pane_title)
send_keys Right
wait_for_row 2 "Message  #   1"
assert_row 4 "赤い字 normal green blue"
assert_row 5 "under rev red blue"
got=$(styled_row 4)
[ "$got" == "{31}赤い{1;31}字 {}normal {32}green {44;97}blue" ] || fail "row 4 looks: $got"
got=$(styled_row 5)
[ "$got" == "{4}under {7}rev {91}red {34}blue" ] || fail "row 5 looks: $got"
assert_cols 1 50 62 "  2L ,$(printf '%6d' "$bytes1")B"
assert_screen_lacks "[31m"
ok "a coloured message shows its text in its colours, the counts of its bytes, no placeholder"

send_keys Right
wait_for_row 2 "Message  #   2"
assert_at 1 1 " PAMU v1.08 by Sorakin"
assert_row 3 "Date 1995/01/05 12:34  Board    12:Programming"
assert_row 4 "clear home  moved end"
assert_row 5 "after"
assert_cols 1 50 62 "  2L ,$(printf '%6d' "$bytes2")B"
[ "$(pane_flag pane_title)" == "$title" ] || fail "the title became: $(pane_flag pane_title)"
[ "$(pane_flag cursor_flag)" == 0 ] || fail "a message row showed the cursor"
ok "a clear, cursor moves, a DCS and an OSC title in a row act on nothing and set no title"

# "/" finds the word that a sequence cuts in two; a text only in the title is not there.
send_keys /
wait_for_row 2 "検索する文字列>"
send_text "赤い字"
wait_for_row 2 "検索する文字列>赤い字"
send_keys Enter
wait_for_row 2 "Message  #   1"
assert_marked 4 "[赤い字] normal green blue"
send_keys /
wait_for_row 2 "検索する文字列>"
send_text "evil"
send_keys Enter
wait_for_at 1 23 " 以降なし "
wait_for_row 2 "Message  #   1"
ok "/ finds a word with a sequence inside it and marks it; nothing in a title is found"
quit_pamu

make_cfg CLOCK=0 QUICK_END=1 LOG_COLOUR=0 >/dev/null
start_pamu -n plain colour.log
wait_for "合計"
send_keys Right
wait_for_row 2 "Message  #   1"
assert_row 4 ".[31m赤い.[1m字.[0m normal .[32mgreen.[m .[44;97mblue.[m"
got=$(styled_row 4)
[ "$got" == "{}.[31m赤い.[1m字.[0m normal .[32mgreen.[m .[44;97mblue.[m" ] || fail "LOG_COLOUR=0 looks: $got"
assert_cols 1 50 62 "  2L ,$(printf '%6d' "$bytes1")B"
ok "LOG_COLOUR=0 shows every control byte as the placeholder, in no colour"
quit_pamu
