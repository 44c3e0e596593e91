# shards: 8
# Bad input and faults, one case a line or a small function: broken, binary and huge logs, bad
# Shift-JIS and control bytes, wrong and mixed settings, special and unreadable files in every
# role, the session's own files under other names, a file-size limit on the files written, and
# editors and print programs that are missing, fail or are killed. Every case checks what the
# user sees and that the upload file and the record file written before are byte for byte as
# they were (or hold exactly the entry the case wrote).
#
#   bash faults_e2e.sh PATH_TO_PAMU [CASE ...]      (all cases when none is named)
#
# docs/faults.md lists the cases by their names.
source "$(dirname "$0")/lib.sh" "$@"
shift

BANNER="ＫＴＢＢＳオフライン書き込みツール ぱむちゃん -- PAMU.exe version1.08"
# ZZ matches the OUT_FILE pair of the test configuration: the upload file is ZZUP.TXT, which
# exists, and the record file is looked up at start-up.
LOG=ZZ01.LOG
UP=$WORK/ZZUP.TXT
REC=$WORK/pamu.dat
UP_BEFORE=$'EW12\r\nold post\r\nY\r\nwritten in an earlier run\r\n//\r\nS\r\n'
REC_BEFORE=$'ZZ ZZ01.LOG 2\r\nAB other.log 7\r\n'
# A regular file of some size whose reading fails, also for root.
UNREADABLE=/sys/class/net/lo/speed

# --- fixtures and checks ---------------------------------------------------------------------

# fresh: $WORK holds the test configuration, the log, the upload file and the record file of an
# earlier run, and nothing else of an earlier case.
fresh() {
  (cd "$WORK" && find . -mindepth 1 -maxdepth 1 ! -name '.*' ! -name fake-editor.sh \
    -exec rm -rf {} +)
  make_cfg QUICK_END=1 CLOCK=0 >/dev/null
  make_log "$LOG" banner board:12:3:5 mail:2 bye >/dev/null
  printf '%s' "$UP_BEFORE" >"$UP"
  printf '%s' "$REC_BEFORE" >"$REC"
  printf '%s' "$UP_BEFORE" >"$WORK/.up.expected"
  printf '%s' "$REC_BEFORE" >"$WORK/.rec.expected"
}

# expect_entry BYTES: the case writes one entry; the upload file is to hold it after the old ones.
expect_entry() { printf '%s%s' "$UP_BEFORE" "$1" >"$WORK/.up.expected"; }

# expect_record BYTES: the case saves a position; the record file is to hold BYTES.
expect_record() { printf '%s' "$1" >"$WORK/.rec.expected"; }

# kept ID: the upload file holds what it held (and the entry the case wrote), the record file
# what it held.
kept() {
  cmp -s "$UP" "$WORK/.up.expected" ||
    fail "$1: the upload file is not as expected: $(cmp "$UP" "$WORK/.up.expected" 2>&1)
$(diff <(od -c "$UP") <(od -c "$WORK/.up.expected") | head -20)"
  cmp -s "$REC" "$WORK/.rec.expected" || fail "$1: the record file changed: $(od -c "$REC" | head)"
}

# lines_are EXPECTED...: the non-blank lines of the screen, trailing blanks dropped.
lines_are() {
  local got=()
  mapfile -t got < <(screen | sed 's/[[:space:]]*$//' | grep -v '^$')
  [ "${got[*]}" == "$*" ] ||
    fail "expected the lines [$(printf '%s/' "$@")], got [$(printf '%s/' "${got[@]}")]"
}

# random_bytes PATH N SEED: N bytes of noise, the same on every run.
random_bytes() {
  python3 -c 'import random,sys; open(sys.argv[1],"wb").write(random.Random(int(sys.argv[3])).randbytes(int(sys.argv[2])))' "$@"
}

# python_log PATH CODE: a log written by python code that appends byte strings to `out`; H(n, b)
# gives the two header lines of board message n on board b, END the "[RET]:next" prompt.
python_log() {
  python3 - "$E2E_DIR" "$1" "$2" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
import mkfixture as m
def H(n, b):
    return m.enc(m.board_header(n, b))
END = b"[RET]:next [A]:again [Q]:quit >\r\n"
out = []
exec(sys.argv[3])
open(sys.argv[2], "wb").write(b"".join(out))
PY
}

# --- start-up ends ---------------------------------------------------------------------------
# Each case: ID # set-up commands (in $WORK) # environment (VAR=VALUE blank-separated; LIMIT=N
# runs pamu under a file-size limit of N KB) # log argument # the lines shown before the banner,
# separated by "|". The program ends with status 1, every file in $WORK is as it was, and the
# terminal is handed back.
START_CASES=(
  "cfg-missing#rm pamu.cfg##$LOG#CFGファイルがオープンできにゃい;_;"
  "cfg-key-missing#make_cfg -RESHED##$LOG#CFGファイルがおかしいかも;_;|最新バージョンのCFGファイルを使用して下さい."
  "cfg-key-twice#printf 'LOGEXP=TXT\r\n' >>pamu.cfg##$LOG#CFGファイルがおかしいかも;_;|最新バージョンのCFGファイルを使用して下さい."
  "cfg-lower-case-key#make_cfg -CLOCK && printf 'clock=0\r\n' >>pamu.cfg##$LOG#CFGファイルがおかしいかも;_;|最新バージョンのCFGファイルを使用して下さい."
  "cfg-no-out-file#make_cfg -OUT_FILE##$LOG#CFGファイルがおかしいかも;_;|最新バージョンのCFGファイルを使用して下さい."
  "cfg-utf8-value-in-cp932#python3 -c 'import sys; d=open(\"pamu.cfg\",\"rb\").read(); open(\"pamu.cfg\",\"wb\").write(d.replace(b\"QUOTATION=> \", \"QUOTATION=＞ \".encode()))'##$LOG#CFGファイルの 3 行目 (QUOTATION) の文字がおかしいかも;_;|CFGファイルはシフトJISかUTF-8のどちらか一つで書いて下さい."
  "cfg-cp932-value-in-utf8#python3 -c 'import sys; d=open(\"pamu.cfg\",\"rb\").read().decode(\"cp932\").encode(); open(\"pamu.cfg\",\"wb\").write(b\"\xef\xbb\xbf\" + d.replace(b\"QUOTATION=> \", \"QUOTATION=＞ \".encode(\"cp932\")))'##$LOG#CFGファイルの 3 行目 (QUOTATION) の文字がおかしいかも;_;|CFGファイルはシフトJISかUTF-8のどちらか一つで書いて下さい."
  "cfg-binary#random_bytes pamu.cfg 65536 16##$LOG#CFGファイルがおかしいかも;_;|最新バージョンのCFGファイルを使用して下さい."
  "cfg-directory#rm pamu.cfg && mkdir pamu.cfg##$LOG#CFGファイルがオープンできにゃい;_;"
  "cfg-fifo#rm pamu.cfg && mkfifo pamu.cfg##$LOG#CFGファイルがオープンできにゃい;_;"
  "cfg-dev-zero#rm pamu.cfg && ln -s /dev/zero pamu.cfg##$LOG#CFGファイルがオープンできにゃい;_;"
  "cfg-unreadable#rm pamu.cfg && ln -s /proc/self/mem pamu.cfg##$LOG#CFGファイルがオープンできにゃい;_;"
  "log-missing###nosuch.log#ログファイル nosuch.log が開けにゃい;_;"
  "log-directory#mkdir ZZD.LOG##ZZD.LOG#ログファイル ZZD.LOG が開けにゃい;_;"
  "log-fifo#mkfifo ZZF.LOG##ZZF.LOG#ログファイル ZZF.LOG が開けにゃい;_;"
  "log-dev-zero###/dev/zero#ログファイル /dev/zero が開けにゃい;_;"
  "log-unreadable###$UNREADABLE#ログファイル $UNREADABLE が読めにゃい;_;"
  "upload-directory#make_cfg QUICK_END=1 'OUT_FILE=ZZ UPD' && mkdir UPD##$LOG#UPLOADファイルが開けない;_;"
  "upload-dev-zero#make_cfg QUICK_END=1 'OUT_FILE=ZZ /dev/zero'##$LOG#UPLOADファイルが開けない;_;"
  "upload-is-record-file#make_cfg QUICK_END=1 'OUT_FILE=ZZ pamu.dat'##$LOG#UPLOADファイルが開けない;_;"
  "record-directory#make_cfg MEMORYFILE=RECD && mkdir RECD##$LOG#ファイル RECD が開けにゃい."
  "record-fifo#make_cfg MEMORYFILE=RECF && mkfifo RECF##$LOG#ファイル RECF が開けにゃい."
  "record-dev-zero#make_cfg MEMORYFILE=/dev/zero##$LOG#ファイル /dev/zero が開けにゃい."
  "record-unreadable#make_cfg MEMORYFILE=/proc/self/mem##$LOG#ファイル /proc/self/mem が開けにゃい."
  "record-is-message-file#make_cfg MEMORYFILE=pamu_w.tmp && cp pamu.dat pamu_w.tmp##$LOG#ファイル pamu_w.tmp が開けにゃい."
  "record-is-edit-file#make_cfg MEMORYFILE=pamu_e.tmp && cp pamu.dat pamu_e.tmp##$LOG#ファイル pamu_e.tmp が開けにゃい."
  "record-links-to-print-file#make_cfg MEMORYFILE=REC.LNK && cp pamu.dat pamu_o.tmp && ln -s pamu_o.tmp REC.LNK##$LOG#ファイル REC.LNK が開けにゃい."
  "message-file-directory#mkdir -p w/pamu_w.tmp#TMP=w/#$LOG#テンポラリファイル w/pamu_w.tmp が開けにゃい;_;"
  "pointer-file-directory#mkdir -p p/pamu_p.tmp#TMP=p/#$LOG#ポインタファイル p/pamu_p.tmp が開けにゃい;_;"
  "limit-message-file#make_log BIG.LOG banner board:12:3:400 >/dev/null#LIMIT=8#BIG.LOG#テンポラリファイル pamu_w.tmp に書き込めにゃい;_;"
)

start_case() {
  local id setup envs arg expect opts=() e
  IFS='#' read -r id setup envs arg expect <<<"$1"
  if [ "$arg" == "$UNREADABLE" ] && ! { [ -f "$arg" ] && ! head -c1 "$arg" >/dev/null 2>&1; }; then
    echo "note: $id not run: no file here whose reading fails"
    return
  fi
  fresh
  (cd "$WORK" && eval "$setup") || fail "$id: set-up failed"
  local before
  before=$(snapshot)
  for e in $envs; do
    case $e in
      LIMIT=*) opts+=(-f "${e#LIMIT=}") ;;
      *) opts+=(-e "$e") ;;
    esac
  done
  start_pamu -n "$id" "${opts[@]}" "$arg"
  assert_exit 1 5
  local want=()
  IFS='|' read -r -a want <<<"$expect"
  lines_are "${want[@]}" "$BANNER" "EXIT=1"
  unchanged "$before" || fail "$id: a file was changed"
  kept "$id"
  assert_terminal_sane
  ok "$id: ${want[0]}; every file as it was"
}

# --- cases in a running session ----------------------------------------------------------------

# open_log NAME [SETTING...]: the test configuration with SETTINGs, pamu on log NAME; the upload
# file's question answered with N (append), the indexer done.
open_log() {
  local name=$1
  shift
  make_cfg QUICK_END=1 CLOCK=0 "$@" >/dev/null
  start_pamu -n "$CASE" "${START_OPTS[@]}" "$name"
  wait_for "上書きしますか？"
  send_keys n
  wait_until 60 "the indexer's total" indexed
}

indexed() { screen | grep -qE '合計|メッセージはありませんでした'; }

# open_view [SETTING...]: the same on the test log, message 1 shown; VIEW is the screen.
open_view() {
  open_log "$LOG" "$@"
  send_keys Right
  wait_for "B12 本文 001"
  VIEW=$(look)
}

view_back() { wait_until 5 "the message view to come back" pane_is "$VIEW"; }

# close_view: q ends the run normally, the terminal is handed back.
close_view() {
  send_keys q
  assert_exit 1
  assert_terminal_sane
}

# new_post: W with the title "t"; the editor has run when this returns (a case waits for what
# comes next).
new_post() {
  send_keys w
  wait_for "タイトルをどうぞ>"
  send_text "t"
  send_keys Enter
}

# post_entry BODY_LINE: POST is the entry of new_post on board 3 with one body line (UTF-8).
post_entry() {
  printf -v POST 'EW03\r\nt\r\nY\r\n%s\r\n//\r\nS\r\n' "$(iconv -f UTF-8 -t CP932 <<<"$1")"
}
FAKE_LINE="fake editor line テスト"

# cut_refused NAME: C with NAME typed shows the cut file's message; a key gives the view back.
cut_refused() {
  send_keys c Home
  wait_for_row 5 "ファイル名>"
  send_text "$1"
  send_keys Enter
  wait_for_row 2 "ファイル $1 がオープンできにゃい;_;"
  send_keys x
  view_back
}

# print_once: P, Y: the view comes back and the print file is gone.
print_once() {
  send_keys p
  wait_for "印刷しますか？"
  send_keys y
  view_back
  [ ! -e "$WORK/pamu_o.tmp" ] || fail "the print file was left"
}

# A name for the file of a case (a directory, a FIFO, a device, one whose reading fails).
# special KIND PATH: puts such a thing at PATH.
special() {
  rm -rf "$2"
  case $1 in
    directory) mkdir "$2" ;;
    fifo) mkfifo "$2" ;;
    dev-zero) ln -s /dev/zero "$2" ;;
    dev-full) ln -s /dev/full "$2" ;;
    unreadable) ln -s /proc/self/mem "$2" ;;
    missing) ;;
  esac
}

# not_retitled: the pane's title is still the one a pane gets that nothing has retitled.
not_retitled() {
  tm has-session -t untitled 2>/dev/null || tm new-session -d -s untitled "exec sleep 100000"
  [ "$(pane_flag pane_title)" == "$(tm display-message -p -t untitled '#{pane_title}')" ]
}

# --- logs ---

case_log_binary() {
  random_bytes "$WORK/ZZBIN.LOG" 300000 16
  open_log ZZBIN.LOG
  wait_for_at 24 40 "メッセージはありませんでした"
  assert_cols 1 65 75 "    0/    0"
  send_keys Right r c
  keys_handled
  assert_cols 1 65 75 "    0/    0"
  close_view
}

case_log_noise_around_messages() {
  random_bytes "$WORK/.noise" 100000 17
  python_log "$WORK/ZZNOISE.LOG" '
noise = open(sys.argv[2].rsplit("/", 1)[0] + "/.noise", "rb").read()
out += [noise, b"\r\n", H(12, 3), b"B12 line one\r\n", END, noise, b"\r\n", H(13, 1), b"B13 line one\r\n", END]'
  open_log ZZNOISE.LOG
  wait_for_at 24 40 "合計    2 個の書き込みがありました."
  send_keys Right
  wait_for_row 4 "B12 line one"
  assert_row 2 "Message  #  12 95/01/05 SYS00012 そらきん12"
  send_keys Right
  wait_for_row 4 "B13 line one"
  close_view
}

case_log_cut_short() {
  python_log "$WORK/ZZCUT.LOG" 'out += [H(12, 3), b"B12 first\r\n", b"B12 cut sh"]'
  open_log ZZCUT.LOG
  wait_for_at 24 40 "合計    1 個の書き込みがありました."
  send_keys Right
  wait_for_row 5 "B12 cut sh"
  assert_row 4 "B12 first"
  assert_row 6 ""
  assert_cols 1 50 62 "  2L ,    70B"
  close_view
}

case_log_cr_only() {
  python_log "$WORK/ZZCR.LOG" 'out += [H(12, 3).replace(b"\r\n", b"\r"), b"B12 body\rB12 more\r"]'
  open_log ZZCR.LOG
  wait_for_at 24 40 "合計    1 個の書き込みがありました."
  send_keys Right
  # No line end at all: the whole log is one line, and the header row shows its first 79 bytes.
  wait_for_row 2 "Message  #  12 95/01/05 SYS00012 そらきん12.Date 1995/01/05 12:34  Boa"
  assert_row 3 ""
  assert_cols 1 50 62 "  0L ,     0B"
  close_view
}

case_log_lf_only() {
  python_log "$WORK/ZZLF.LOG" '
out += [H(12, 3).replace(b"\r\n", b"\n"), b"B12 body\nB12 more\n", END.replace(b"\r\n", b"\n"), b"\x1a\x1a"]'
  open_log ZZLF.LOG
  wait_for_at 24 40 "合計    1 個の書き込みがありました."
  send_keys Right
  wait_for_row 5 "B12 more"
  assert_row 4 "B12 body"
  assert_row 6 ""
  assert_cols 1 50 62 "  2L ,    67B"
  close_view
}

BIG='b"x" * (10 * 1024 * 1024)'
ROW79=$(printf 'x%.0s' {1..79})

case_log_huge_body_line() {
  python_log "$WORK/ZZHUGE.LOG" "out += [H(12, 3), b'B12 before\r\n', $BIG, b'\r\nB12 after\r\n', END, H(13, 1), b'B13 body\r\n', END]"
  open_log ZZHUGE.LOG
  wait_for_at 24 40 "合計    2 個の書き込みがありました." 60
  send_keys Right
  wait_for_row 5 "$ROW79"
  assert_row 4 "B12 before"
  assert_row 24 "$ROW79"
  # Rows up to 298 are read; the line fills them all.
  assert_cols 1 50 53 "296L"
  send_keys Right
  wait_for_row 4 "B13 body"
  send_keys Left
  wait_for_row 4 "B12 before"
  close_view
}

case_log_huge_line_between_messages() {
  python_log "$WORK/ZZHUGE.LOG" "out += [H(12, 3), b'B12 body\r\n', END, $BIG, b'\r\n', H(13, 1), b'B13 body\r\n', END]"
  open_log ZZHUGE.LOG
  wait_for_at 24 40 "合計    2 個の書き込みがありました." 60
  send_keys Right
  wait_for_row 4 "B12 body"
  assert_row 5 ""
  send_keys Right
  wait_for_row 4 "B13 body"
  close_view
}

case_log_huge_header_line() {
  python_log "$WORK/ZZHUGE.LOG" "out += [H(12, 3).replace(b'12\r\n', b'12' + $BIG + b'\r\n', 1), b'B12 body\r\n', END]"
  open_log ZZHUGE.LOG
  wait_for_at 24 40 "合計    1 個の書き込みがありました." 60
  send_keys Right
  wait_for_row 4 "B12 body"
  assert_row 2 "Message  #  12 95/01/05 SYS00012 そらきん12$(printf 'x%.0s' {1..36})"
  assert_row 3 "Date 1995/01/05 12:34  Board    03:雑談ボード"
  close_view
}

case_log_huge_last_line() {
  python_log "$WORK/ZZHUGE.LOG" "out += [H(12, 3), b'B12 body\r\n', $BIG]"
  open_log ZZHUGE.LOG
  wait_for_at 24 40 "合計    1 個の書き込みがありました." 60
  send_keys Right
  wait_for_row 5 "$ROW79"
  assert_row 4 "B12 body"
  assert_cols 1 50 53 "296L"
  close_view
}

case_log_bad_shift_jis() {
  python_log "$WORK/ZZSJIS.LOG" '
out += [H(12, 3), b"lead at the end \x82\r\n", b"stray trail \x40 and \xa0\x80\xfd\xfe\xff end\r\n",
        b"unmapped \x85\x40 and \xeb\x40 pairs\r\n", b"half-width \xb1\xb2\xb3 kana\r\n",
        b"split " + b"\x82\xa0" * 36 + b"\x83\x41tail\r\n", END]'
  open_log ZZSJIS.LOG
  send_keys Right
  wait_for_row 4 "lead at the end ?"
  assert_row 5 "stray trail @ and ..... end"
  assert_row 6 "unmapped 〓 and 〓 pairs"
  assert_row 7 "half-width ｱｲｳ kana"
  # A 79-byte row ends in the middle of "ア": its lead byte is one "?", and its trail byte "A"
  # starts the next row as a character of its own.
  assert_row 8 "split $(printf 'あ%.0s' {1..36})?"
  assert_row 9 "Atail"
  close_view
}

case_log_control_bytes() {
  python_log "$WORK/ZZCTL.LOG" '
out += [m.enc(["Message  #  12 95/01/05 SYS00012 \x1b]2;PWNED\x07sora\x1b[2J"]),
        m.enc(m.board_header(12, 3)[1:]),
        b"nul \x00 del \x7f bel \x07 bs \x08 cr \r in the line\r\n",
        b"\x1b[31mred\x1b[m \x1b[?1049l \x1bP1$r\x1b\\ \x9b2J end\r\n", END]'
  open_log ZZCTL.LOG
  send_keys Right
  wait_for_row 5 "end"
  keys_handled
  # The sequences show nothing (LOG_COLOUR, the default); the other control bytes are the
  # placeholder, and a C1 byte is a lead byte standing alone.
  assert_row 2 "Message  #  12 95/01/05 SYS00012 sora"
  assert_row 4 "nul   del . bel . bs . cr . in the line"
  assert_row 5 "red   ?2J end"
  not_retitled || fail "the log retitled the terminal"
  [ "$(pane_flag alternate_on)" == 1 ] || fail "the log switched the terminal's screen"
  close_view
}

# --- names ---

case_names_with_control_bytes() {
  mkdir "$WORK/logs"
  make_log "logs/ZZ"$'\e]2;PWNED\a\e[2J.LOG' banner board:12:3:5 bye >/dev/null
  make_log "logs/ZZ"$'\xff\xfe.LOG' banner board:12:3:5 bye >/dev/null
  local size
  size=$(file_size "$WORK/logs/ZZ"$'\xff\xfe.LOG')
  make_cfg QUICK_END=1 CLOCK=0 LOGDIR=logs/ LOG_SIZE=1 "EDITOR=no-such"$'\e[2J'"editor" \
    "DEF_CUTFILE=nodir/"$'\e[2J'"cut.txt" >/dev/null
  start_pamu -n "$CASE"
  wait_for "ログ決定"
  # Sorted by their bytes: "\e" before "\xff".
  assert_row 13 "ZZ.]2;PWNED..[2J.LOG$(printf '%9d' "$size")"
  assert_row 14 "ZZ??.LOG    $(printf '%9d' "$size")"
  send_keys Enter
  wait_for "上書きしますか？"
  send_keys n
  wait_for "合計"
  send_keys Right
  wait_for "B12 本文 001"
  assert_cols 1 35 46 "ZZ.]2;PWNE…"
  send_keys c Enter
  wait_for_row 2 "ファイル nodir/.[2Jcut.txt がオープンできにゃい;_;"
  send_keys x
  wait_for_row 2 "Message  #  12"
  new_post
  wait_for_row 2 "エディタが起動できにゃい;_; : no-such.[2Jeditor"
  send_keys n
  wait_for_row 2 "Message  #  12"
  not_retitled || fail "a name retitled the terminal"
  close_view
}

# --- settings that are taken ---

case_cfg_huge_line() {
  open_view
  close_view
  python3 -c 'import sys; open(sys.argv[1], "ab").write(b"; " + b"y" * (10 * 1024 * 1024) + b"\r\n")' \
    "$WORK/pamu.cfg"
  start_pamu -n "$CASE-2" "$LOG"
  wait_for "上書きしますか？" 30
  send_keys n
  wait_for "合計"
  send_keys Right
  wait_for "B12 本文 001"
  [ "$(look)" == "$VIEW" ] || fail "the view differs with a 10 MB comment line"
  close_view
}

case_cfg_huge_value() {
  # RESHED of 1 MB: the reply's header line is cut to its 81 bytes.
  make_cfg QUICK_END=1 CLOCK=0 >/dev/null
  python3 -c '
import sys, re
d = open(sys.argv[1], "rb").read()
d = re.sub(rb"RESHED=[^\r]*", b"RESHED=$h:" + b"r" * (1024 * 1024), d)
open(sys.argv[1], "wb").write(d)' "$WORK/pamu.cfg"
  start_pamu -n "$CASE" "$LOG"
  wait_for "上書きしますか？" 30
  send_keys n
  wait_for "合計"
  send_keys Right
  wait_for "B12 本文 001"
  VIEW=$(look)
  send_keys r
  wait_for "書き込みますか？" 30
  send_keys y
  view_back
  sj() { iconv -f UTF-8 -t CP932 <<<"$1" | tr -d '\n'; }
  local k entry
  printf -v entry 'ER03;12\r\nY\r\n%s\r\n\r\n> \r\n' "$(sj "そらきん12:$(printf 'r%.0s' {1..70})")"
  entry+=$(sj "> Message  #  12 95/01/05 SYS00012 そらきん12")$'\r\n'
  entry+=$(sj "> Date 1995/01/05 12:34  Board    03:雑談ボード")$'\r\n'
  for k in 1 2 3 4 5; do entry+=$(sj "> B12 本文 00$k あいうえお abcdefg")$'\r\n'; done
  entry+=$(sj "fake editor line テスト")$'\r\n//\r\nS\r\n'
  expect_entry "$entry"
  close_view
}

case_cfg_empty_memoryfile() {
  open_view MEMORYFILE=
  send_keys s
  wait_for "記録しますか？"
  send_keys y
  wait_for "記録ファイル pamu.dat がオープン"
  assert_exit 1
  assert_terminal_sane
}

# --- special and unreadable files in a running session ---

case_panic_file_special() {
  open_view
  local kind
  for kind in missing directory fifo dev-zero unreadable; do
    special "$kind" "$WORK/pamu.pnc"
    send_keys Home
    wait_for "pamu.pncが見つかりましぇん;_;"
    assert_row 2 "キーかマウスを押してください."
    send_keys x
    view_back
    ok "panic-$kind: the not-found message, then the view as it was"
  done
  close_view
}

case_cut_file_special() {
  open_view
  local kind
  local name
  for kind in missing-directory directory fifo dev-zero dev-full unreadable; do
    name=CUT.$kind
    [ $kind == missing-directory ] && name=nodir/CUT.TXT
    special "$kind" "$WORK/$name"
    cut_refused "$name"
    case $kind in
      missing-directory) [ ! -e "$WORK/nodir" ] ;;
      directory) [ -d "$WORK/$name" ] ;;
      fifo) [ -p "$WORK/$name" ] ;;
      *) [ -L "$WORK/$name" ] ;;
    esac || fail "cut-$kind: the special file was replaced"
    ok "cut-$kind: the cut file's message, then the view; the special file as it was"
  done
  close_view
}

case_cut_to_working_file_names() {
  open_view PRINTOR=1 PRINT_PROG=cat
  local name
  for name in pamu_e.tmp pamu_o.tmp; do
    cut_refused "$name"
    [ ! -e "$WORK/$name" ] || fail "a cut made $name"
  done
  # The edit file and the print file are still the reader's to make, use and delete.
  new_post
  wait_for "書き込みますか？"
  send_keys y
  view_back
  post_entry "$FAKE_LINE"
  expect_entry "$POST"
  cmp -s "$UP" "$WORK/.up.expected" || fail "the entry was not written"
  print_once
  close_view
  [ ! -e "$WORK/pamu_e.tmp" ] && [ ! -e "$WORK/pamu_o.tmp" ] || fail "a working file was left"
}

case_upload_missing() {
  rm "$UP" "$WORK/.up.expected"
  make_cfg QUICK_END=1 CLOCK=0 >/dev/null
  start_pamu -n "$CASE" "$LOG"
  wait_for "合計"
  assert_screen_lacks "上書きしますか？"
  send_keys Right
  wait_for "B12 本文 001"
  VIEW=$(look)
  new_post
  wait_for "書き込みますか？"
  send_keys y
  view_back
  post_entry "$FAKE_LINE"
  printf '%s' "$POST" >"$WORK/.up.expected"
  close_view
}

case_record_missing() {
  rm "$REC"
  open_view
  # No saved position: J does nothing.
  send_keys j
  keys_handled
  assert_row 2 "Message  #  12 95/01/05 SYS00012 そらきん12"
  send_keys s
  wait_for "記録しますか？"
  send_keys y
  view_back
  expect_record $'ZZ ZZ01.LOG 1\r\n'
  close_view
}

case_upload_dir_missing() {
  START_OPTS=()
  make_cfg QUICK_END=1 CLOCK=0 "OUT_FILE=ZZ nodir/UP.TXT" >/dev/null
  start_pamu -n "$CASE" "$LOG"
  wait_for "合計"
  send_keys Right
  wait_for "B12 本文 001"
  new_post
  wait_for "書き込みますか？"
  send_keys y
  assert_exit 1
  lines_are "UPLOADファイルが開けない;_;" "$BANNER" "EXIT=1"
  # What was typed is still in the edit file.
  grep -q "fake editor line" "$WORK/pamu_e.tmp" || fail "the edit file was not kept"
  [ ! -e "$WORK/nodir" ] || fail "a directory was made"
  assert_terminal_sane
}

case_upload_became_directory() {
  open_view
  mv "$UP" "$WORK/.up.moved"
  mkdir "$UP"
  new_post
  wait_for "書き込みますか？"
  send_keys y
  wait_for_row 2 "UPLOADファイルに書き込めない;_; この書き込みは取り消しました."
  send_keys x
  view_back
  send_keys e
  wait_for_row 2 "UPLOADファイル ZZUP.TXT が読めない;_;"
  send_keys x
  view_back
  close_view
  rmdir "$UP" || fail "something was written into the directory"
  mv "$WORK/.up.moved" "$UP"
}

case_record_special_at_save() {
  local kind
  for kind in directory fifo dev-zero; do
    # No pair matches: the record file is not read at start-up, only written by S.
    special "$kind" "$WORK/RECX"
    make_cfg QUICK_END=1 CLOCK=0 "OUT_FILE=XX XX.TXT" DEFAULTF=ZZUP.TXT MEMORYFILE=RECX >/dev/null
    start_pamu -n "$CASE-$kind" "$LOG"
    wait_for "上書きしますか？"
    send_keys n
    wait_for "合計"
    send_keys Right
    wait_for "B12 本文 001"
    send_keys s
    wait_for "記録しますか？"
    send_keys y
    wait_for "記録ファイル pamu.dat がオープン"
    assert_exit 1
    assert_screen_has "$BANNER"
    assert_terminal_sane
    kept "$CASE-$kind"
    ok "record-$kind-at-save: the record file's message, the run ends; upload and record as they were"
  done
}

case_record_is_log() {
  open_view MEMORYFILE="$LOG"
  cp "$WORK/$LOG" "$WORK/.log.before"
  send_keys s
  wait_for "記録しますか？"
  send_keys y
  wait_for "記録ファイル pamu.dat がオープン"
  assert_exit 1
  cmp -s "$WORK/$LOG" "$WORK/.log.before" || fail "the log was rewritten"
  assert_terminal_sane
}

case_edit_file_special() {
  local kind
  mkdir "$WORK/t"
  for kind in directory fifo; do
    START_OPTS=(-e "TMP=$WORK/t/")
    CASE=$CASE-$kind open_view
    START_OPTS=()
    special "$kind" "$WORK/t/pamu_e.tmp"
    new_post
    wait_for "テンポラリファイル $WORK/t/pamu_e.tmp がオープンできにゃい;_;"
    assert_exit 1
    assert_screen_has "$BANNER"
    assert_terminal_sane
    kept "edit-file-$kind"
    rm -rf "$WORK/t/"*
    ok "edit-file-$kind: the edit file's message, the run ends; upload and record as they were"
  done
}

case_print_file_special() {
  local kind
  mkdir "$WORK/t"
  START_OPTS=(-e "TMP=$WORK/t/")
  open_view PRINTOR=1 PRINT_PROG=cat
  START_OPTS=()
  for kind in directory fifo; do
    special "$kind" "$WORK/t/pamu_o.tmp"
    send_keys p
    wait_for "印刷しますか？"
    send_keys y
    wait_for_row 2 "テンポラリファイル $WORK/t/pamu_o.tmp がオープンできない;_;"
    send_keys x
    view_back
    ok "print-file-$kind: the print file's message, then the view"
  done
  close_view
}

# --- the file-size limit on the files written ---

case_limit_edit_file() {
  open_view
  prlimit --pid "$(pamu_pid)" --fsize=100: || fail "prlimit failed"
  send_keys r
  wait_for "テンポラリファイル pamu_e.tmp がオープンできにゃい;_;"
  assert_exit 1
  assert_terminal_sane
}

case_limit_edit_copy() {
  local k
  for ((k = 0; k < 40; k++)); do printf 'EW12\r\nmore %d\r\nY\r\ntext\r\n//\r\nS\r\n' "$k"; done >>"$UP"
  cp "$UP" "$WORK/.up.expected"
  open_view
  prlimit --pid "$(pamu_pid)" --fsize=512: || fail "prlimit failed"
  send_keys e
  wait_for_row 2 "テンポラリファイル ./pamu_u."
  row 2 | grep -q '/ZZUP.TXT がオープンできにゃい;_;$' || fail "the copy is not named: $(row 2)"
  send_keys x
  view_back
  [ -z "$(cd "$WORK" && ls -d pamu_u.* 2>/dev/null)" ] || fail "the copy's directory was left"
  close_view
}

case_limit_cut_new() {
  open_view
  prlimit --pid "$(pamu_pid)" --fsize=16: || fail "prlimit failed"
  cut_refused new.txt
  [ ! -e "$WORK/new.txt" ] || fail "a half-written cut file was left"
  close_view
}

case_limit_print_file() {
  open_view PRINTOR=1 PRINT_PROG=cat
  prlimit --pid "$(pamu_pid)" --fsize=16: || fail "prlimit failed"
  send_keys p
  wait_for "印刷しますか？"
  send_keys y
  wait_for_row 2 "テンポラリファイル pamu_o.tmp がオープンできない;_;"
  send_keys x
  view_back
  [ ! -e "$WORK/pamu_o.tmp" ] || fail "a half-written print file was left"
  close_view
}

case_limit_record_file() {
  open_view
  prlimit --pid "$(pamu_pid)" --fsize=16: || fail "prlimit failed"
  send_keys s
  wait_for "記録しますか？"
  send_keys y
  wait_for "記録ファイル pamu.dat がオープン"
  assert_exit 1
  [ -z "$(cd "$WORK" && ls -A | grep '^\.pamu_')" ] || fail "the record file's new copy was left"
  assert_terminal_sane
}

case_limit_cut_replaces() {
  printf 'an older cut, kept whole\n' >"$WORK/cut.txt"
  cp "$WORK/cut.txt" "$WORK/.cut.before"
  open_view DEF_CUTFILE=cut.txt
  prlimit --pid "$(pamu_pid)" --fsize=16: || fail "prlimit failed"
  send_keys c
  wait_for_row 5 "ファイル名>cut.txt"
  send_keys Enter
  wait_for_row 2 "ファイル cut.txt がオープンできにゃい;_;"
  send_keys x
  view_back
  cmp -s "$WORK/cut.txt" "$WORK/.cut.before" || fail "the older cut file was not kept whole"
  [ -z "$(cd "$WORK" && ls -A | grep '^\.pamu_tmp')" ] || fail "the new copy was left"
  close_view
}

# --- editors and print programs ---

# The stand-in programs: fail-editor.sh writes its line and exits with status 3; kill-editor.sh
# writes its line, leaves the alternate screen and modes on and is killed; kill-print.sh the same
# without writing; fail-print.sh exits with status 1.
cat >"$WORK/.fail-editor.sh" <<'SH'
#!/bin/sh
for last; do :; done
echo "failed editor line" >>"$last"
exit 3
SH
cat >"$WORK/.kill-editor.sh" <<'SH'
#!/bin/sh
for last; do :; done
printf '\033[?1049h\033[4h\033[?1h\033=\033[?25l\033(0'
echo "killed editor line" >>"$last"
kill -KILL $$
SH
cat >"$WORK/.kill-print.sh" <<'SH'
#!/bin/sh
printf '\033[?1049l\033[4h\033[?25h\033[?1003l'
kill -KILL $$
SH
cat >"$WORK/.fail-print.sh" <<'SH'
#!/bin/sh
echo "printer says no"
exit 1
SH
chmod +x "$WORK"/.*.sh

modes() { tm display-message -p -t "$TARGET" '#{insert_flag},#{keypad_cursor_flag},#{keypad_flag}'; }

case_editor_missing() {
  open_view EDITOR=no-such-editor
  send_keys r
  wait_for "書き込みますか？"
  assert_row 2 "エディタが起動できにゃい;_; : no-such-editor"
  send_keys n
  view_back
  send_keys e
  wait_for_row 2 "エディタが起動できにゃい;_; : no-such-editor"
  send_keys x
  view_back
  close_view
}

case_editor_fails() {
  open_view EDITOR=.fail-editor.sh
  new_post
  wait_for "書き込みますか？"
  send_keys y
  view_back
  post_entry "failed editor line"
  expect_entry "$POST"
  cmp -s "$UP" "$WORK/.up.expected" || fail "the entry was not written"
  # E: what the editor saved is taken as ever, whatever its status.
  send_keys e
  view_back
  expect_entry "$POST"$'failed editor line\r\n'
  close_view
}

case_editor_killed() {
  open_view EDITOR=.kill-editor.sh
  send_keys r
  wait_for "書き込みますか？"
  wait_for_at 1 1 " PAMU v1.08 by Sorakin"
  [ "$(modes)" == "0,0,0" ] || fail "modes left by the editor: $(modes)"
  send_keys n
  view_back
  # E: the copy the killed editor left is not taken for the user's edit.
  send_keys e
  wait_for_row 2 "エディタが途中で終わりました;_;"
  assert_row 3 "UPLOADファイルは元のままです."
  row 4 | grep -q '^編集した内容は ./pamu_u\..*/ZZUP.TXT に残してあります.$' || fail "no copy named: $(row 4)"
  local copy
  copy=$(ls "$WORK"/pamu_u.*/ZZUP.TXT)
  grep -q "killed editor line" "$copy" || fail "the copy does not hold what the editor saved"
  send_keys x
  view_back
  close_view
  rm -rf "$WORK"/pamu_u.*
}

case_print_program_missing() {
  open_view PRINTOR=1 PRINT_PROG=no-such-printer
  print_once
  close_view
}

case_print_program_fails() {
  open_view PRINTOR=1 PRINT_PROG=.fail-print.sh
  print_once
  close_view
}

case_print_program_killed() {
  open_view PRINTOR=1 PRINT_PROG=.kill-print.sh
  print_once
  [ "$(modes)" == "0,0,0" ] || fail "modes left by the print program: $(modes)"
  [ "$(pane_flag alternate_on)" == 1 ] || fail "not back on the reader's screen"
  [ "$(pane_flag mouse_any_flag)" == 1 ] || fail "mouse reporting not back"
  [ "$(pane_flag cursor_flag)" == 0 ] || fail "the cursor the print program showed is still shown"
  keys_handled
  send_keys Right
  wait_for "ML1 本文 001"
  close_view
}

SESSION_CASES=(
  "log-binary#no messages, nothing to page or answer"
  "log-noise-around-messages#the messages among the noise found and shown"
  "log-cut-short#the last message runs to the end of the log"
  "log-cr-only#one line: its first 79 bytes in the header row"
  "log-lf-only#bare LF ends lines; a DOS end mark ends the log"
  "log-huge-body-line#a 10 MB body line fills rows up to 298; the next message found"
  "log-huge-line-between-messages#a 10 MB line between messages passed over"
  "log-huge-header-line#a 10 MB header line: its first 79 bytes"
  "log-huge-last-line#a log ending in a 10 MB line without a line end"
  "log-bad-shift-jis#broken characters shown as ? and 〓 without shifting the row"
  "log-control-bytes#control bytes as placeholders, sequences as nothing, never sent"
  "names-with-control-bytes#names shown as text in the selector, the bar and messages"
  "cfg-huge-line#a 10 MB comment line changes nothing"
  "cfg-huge-value#a 1 MB RESHED: the reply header line cut to 81 bytes"
  "cfg-empty-memoryfile#an empty MEMORYFILE ends the save"
  "panic-file-special#a panic file missing or no readable file is not found"
  "cut-file-special#cut files in a missing directory, special or unreadable refused"
  "cut-to-working-file-names#a cut at the edit or print file's place refused"
  "upload-missing#no question; the first entry makes the upload file"
  "record-missing#no saved position; S makes the record file"
  "upload-dir-missing#an upload file in a missing directory ends the entry's run"
  "upload-became-directory#an upload file that became a directory: entry dropped, E reports"
  "record-special-at-save#a special record file ends the save"
  "record-is-log#a record file that is the log is never rewritten"
  "edit-file-special#an edit file that is no file ends the run"
  "print-file-special#a print file that is no file is reported"
  "limit-edit-file#the edit file past the file-size limit ends the run"
  "limit-edit-copy#E's copy past the limit is reported, the upload file as it was"
  "limit-cut-new#a new cut file past the limit is reported and taken away"
  "limit-print-file#a print file past the limit is reported and taken away"
  "limit-record-file#a save past the limit ends the run, the record file whole"
  "limit-cut-replaces#a cut past the limit keeps the older file whole"
  "editor-missing#an editor that does not exist is reported"
  "editor-fails#an editor's failure status is not looked at, by the entry nor by E"
  "editor-killed#a killed editor: the view back; E keeps the upload file"
  "print-program-missing#a print program that does not exist"
  "print-program-fails#a print program that fails"
  "print-program-killed#a killed print program that left modes on"
)

session_case() {
  local id=${1%%#*} what=${1#*#}
  CASE=$id
  START_OPTS=()
  fresh
  "case_${id//-/_}"
  kept "$id"
  local up="the upload file as it was"
  cmp -s "$WORK/.up.expected" <(printf '%s' "$UP_BEFORE") || up="the upload file: what it held, then the new entry"
  local rec="the record file as it was"
  cmp -s "$WORK/.rec.expected" <(printf '%s' "$REC_BEFORE") || rec="the record file made with its record"
  ok "$id: $what; $up, $rec"
}

# --- run ---------------------------------------------------------------------------------------

# wanted ID: the case is to run (every case when none was named).
NAMES=("$@")
wanted() {
  [ ${#NAMES[@]} -eq 0 ] && return 0
  local n
  for n in "${NAMES[@]}"; do [ "$n" == "$1" ] && return 0; done
  return 1
}
for c in "${START_CASES[@]}"; do
  if wanted "${c%%#*}" && in_shard; then start_case "$c"; fi
done
for c in "${SESSION_CASES[@]}"; do
  if wanted "${c%%#*}" && in_shard; then session_case "$c"; fi
done
