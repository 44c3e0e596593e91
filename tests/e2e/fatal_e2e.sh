# Every fatal start-up error: the message and the banner stay readable on the terminal after
# the program ended with status 1, and the terminal is handed back in its normal mode.
source "$(dirname "$0")/lib.sh" "$@"

BANNER="ＫＴＢＢＳオフライン書き込みツール ぱむちゃん -- PAMU.exe version1.08"

make_log test.log banner board:12:3:5 bye >/dev/null

# Each case: NAME, set-up commands (run in $WORK), environment (blank-separated VAR=VALUE),
# log argument, expected non-blank lines before the banner; fields are separated by "#",
# lines by "|".
CASES=(
  "no-cfg#rm -f pamu.cfg##test.log#CFGファイルがオープンできにゃい;_;"
  "cfg-key-missing#make_cfg -RESHED##test.log#CFGファイルがおかしいかも;_;|最新バージョンのCFGファイルを使用して下さい."
  "cfg-key-lower-case#make_cfg -CLOCK && printf 'clock=1\r\n' >>pamu.cfg##test.log#CFGファイルがおかしいかも;_;|最新バージョンのCFGファイルを使用して下さい."
  "tmp-no-separator#make_cfg#TMP=/tmp/x#test.log#環境変数TMPのディレクトリ名終端が\\で終わっていません"
  "log-missing#make_cfg##nosuch.log#ログファイル nosuch.log が開けにゃい;_;"
  "log-is-dir#make_cfg && mkdir -p logdir.log##logdir.log#ログファイル logdir.log が開けにゃい;_;"
  "message-file#make_cfg#TMP=no/#test.log#テンポラリファイル no/pamu_w.tmp が開けにゃい;_;"
  "message-file-is-dir#make_cfg && mkdir -p w/pamu_w.tmp#TMP=w/#test.log#テンポラリファイル w/pamu_w.tmp が開けにゃい;_;"
  "pointer-file#make_cfg && mkdir -p p/pamu_p.tmp#TMP=p/#test.log#ポインタファイル p/pamu_p.tmp が開けにゃい;_;"
  "pointer-file-cwd#make_cfg && rm -rf p w && mkdir pamu_p.tmp##test.log#ポインタファイル pamu_p.tmp が開けにゃい;_;"
)

n=0
for c in "${CASES[@]}"; do
  IFS='#' read -r name setup envs arg expect <<<"$c"
  n=$((n + 1))
  (cd "$WORK" && eval "$setup") || fail "$name: set-up failed"
  opts=()
  for e in $envs; do opts+=(-e "$e"); done
  start_pamu -n "case$n" "${opts[@]}" "$arg"
  assert_exit 1
  want=()
  IFS='|' read -r -a want <<<"$expect"
  want+=("$BANNER" "EXIT=1")
  got=()
  mapfile -t got < <(screen | sed 's/[[:space:]]*$//' | grep -v '^$')
  [ "${got[*]}" == "${want[*]}" ] ||
    fail "$name: expected the lines [$(printf '%s/' "${want[@]}")], got [$(printf '%s/' "${got[@]}")]"
  assert_terminal_sane
  ok "$name"
done
