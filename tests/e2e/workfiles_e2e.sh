# Where the working files go: the TMP directory (ending in "/" or "\"), or the current
# directory when TMP is unset or empty; they are there while the program runs and gone after
# a quit. A log in another directory is named in the status bar by its base name.
source "$(dirname "$0")/lib.sh" "$@"

make_cfg QUICK_END=1 >/dev/null
mkdir "$WORK/t" "$WORK/logs"
make_log logs/test.log banner board:12:3:5 bye >/dev/null

# TMP setting ("-" for unset) # directory that must hold the working files (relative to $WORK)
CASES=(
  "-#."
  "#."
  "t/#t"
  "$WORK/t/#t"
  't\#t'
)

n=0
for c in "${CASES[@]}"; do
  IFS='#' read -r tmp dir <<<"$c"
  n=$((n + 1))
  opts=()
  [ "$tmp" == "-" ] || opts=(-e "TMP=$tmp")
  start_pamu -n "case$n" "${opts[@]}" logs/test.log
  wait_for "合計"
  assert_cols 1 35 46 "test.log"
  send_keys Right
  wait_for "B12 本文 001"
  files=$(cd "$WORK" && find . -name '*pamu_[wp].tmp' | sort | tr '\n' ' ')
  want="./$dir/pamu_p.tmp ./$dir/pamu_w.tmp "
  [ "$dir" == . ] && want="./pamu_p.tmp ./pamu_w.tmp "
  [ "$files" == "$want" ] || fail "TMP=[$tmp]: expected the working files [$want], found [$files]"
  send_keys q
  assert_exit 1
  left=$(cd "$WORK" && find . -name '*pamu_[wp].tmp')
  [ -z "$left" ] || fail "TMP=[$tmp]: working files left after the quit: $left"
  ok "TMP=[$tmp]: working files in $dir, gone after the quit"
done
