# The command line: --help and --version print on standard output and leave the terminal
# alone, an unknown option is a usage error, and "--" lets a log named "-x" open.
source "$(dirname "$0")/lib.sh" "$@"

# Without a terminal at all: standard input and output are files.
run_plain() {
  env -i "HOME=$WORK" "PATH=$WORK:/usr/bin:/bin" LANG=C.UTF-8 \
    "ASAN_OPTIONS=log_path=$WORK/.san.asan:exitcode=99" \
    "UBSAN_OPTIONS=log_path=$WORK/.san.ubsan:print_stacktrace=1" \
    "$PAMU" "$@" <"$WORK/in" >"$WORK/out" 2>"$WORK/err"
}
: >"$WORK/in"

run_plain --help
st=$?
[ $st == 0 ] || fail "--help: exit status $st"
grep -q "使い方: pamu" "$WORK/out" || fail "--help: no usage summary: $(cat "$WORK/out")"
grep -q "XDG_CONFIG_HOME" "$WORK/out" || fail "--help does not say where pamu.cfg is looked for"
[ -s "$WORK/err" ] && fail "--help wrote to standard error: $(cat "$WORK/err")"
grep -q $'\e' "$WORK/out" && fail "--help wrote an escape sequence"
ok "--help on standard output, status 0, no terminal sequences"

run_plain -V
st=$?
[ $st == 0 ] || fail "-V: exit status $st"
[ "$(cat "$WORK/out")" == "pamu 1.08" ] || fail "-V printed [$(cat "$WORK/out")]"
[ -s "$WORK/err" ] && fail "-V wrote to standard error"
run_plain --version
[ "$(cat "$WORK/out")" == "pamu 1.08" ] || fail "--version printed [$(cat "$WORK/out")]"
ok "--version prints the version"

# Grouped short options: the first letter decides.
for group in "-hV:使い方: pamu" "-Vh:pamu 1.08"; do
  opt=${group%%:*} want=${group#*:}
  run_plain "$opt"
  st=$?
  [ $st == 0 ] || fail "$opt: exit status $st"
  [[ "$(head -n 1 "$WORK/out")" == "$want"* ]] || fail "$opt printed [$(cat "$WORK/out")]"
  [ -s "$WORK/err" ] && fail "$opt wrote to standard error: $(cat "$WORK/err")"
done
ok "-hV prints the usage summary, -Vh the version"

# The first option decides: after --export-mbox, --help is a usage error of the export, and
# nothing is exported.
make_log exp.log board:12:3:5 >/dev/null
for opt in --help -V; do
  (cd "$WORK" && run_plain --export-mbox exp.log exp.mbox "$opt")
  st=$?
  [ $st == 2 ] || fail "--export-mbox LOG OUT $opt: exit status $st, not 2"
  [ -s "$WORK/out" ] && fail "--export-mbox LOG OUT $opt wrote to standard output"
  [ -e "$WORK/exp.mbox" ] && fail "--export-mbox LOG OUT $opt made the mbox"
  [ "$(cat "$WORK/err")" == "使い方: pamu --export-mbox ログファイル [出力ファイル]
        pamu --export-mbox [-o 出力ファイル] ログファイル...
        pamu --export-maildir ログファイル... ディレクトリ" ] ||
    fail "--export-mbox LOG OUT $opt said: $(cat "$WORK/err")"
done
ok "--export-mbox LOG OUT --help: the export's usage lines, status 2, nothing written"

for bad in -x --nope; do
  run_plain "$bad" some.log
  st=$?
  [ $st == 2 ] || fail "$bad: exit status $st, not 2"
  [ -s "$WORK/out" ] && fail "$bad wrote to standard output"
  [ "$(wc -l <"$WORK/err")" == 1 ] || fail "$bad: not one line on standard error: $(cat "$WORK/err")"
  grep -qF -- "pamu: $bad " "$WORK/err" || fail "$bad: the line does not name it: $(cat "$WORK/err")"
done
ok "an unknown option is a usage error: status 2, one line on standard error"

if [ -w /dev/full ]; then
  env -i LANG=C.UTF-8 "ASAN_OPTIONS=log_path=$WORK/.san.asan" "$PAMU" --help >/dev/full 2>"$WORK/err"
  st=$?
  [ $st == 1 ] || fail "--help into a full disk: exit status $st"
  [ -s "$WORK/err" ] || fail "--help into a full disk said nothing"
  ok "--help that cannot be written fails with status 1"
fi

# In a terminal: the terminal is never taken over.
start_pamu -r 40 -- --help
assert_exit 0
assert_screen_has "使い方: pamu [オプション] [--] [ログファイル]"
assert_terminal_sane
ok "--help in a terminal"

start_pamu -n bad -- -x
assert_exit 2
assert_screen_has "pamu: -x は知らないオプションです"
assert_terminal_sane
ok "usage error in a terminal"

# "--" ends the options: a log named "-x" is read.
make_cfg >/dev/null
make_log -x board:12:3:5 mail:2 >/dev/null
start_pamu -n dashlog -- -- -x
wait_for "合計    2 個の書き込みがありました."
assert_cols 1 35 46 "-x"
quit_pamu
ok "-- -x opens the log named -x"
