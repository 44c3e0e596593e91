# shards: 6
# Signals and window sizes at every screen, one row of the table below per case: SIGHUP,
# SIGTERM and SIGINT end the reader like a quit (terminal given back, working files gone);
# SIGTSTP gives the terminal back and fg brings the screen back as it was, where the screen
# then goes on; a window made too small shows the one notice, takes no key, and brings the
# screen back (typed text and all) when it grows. While a program runs on the terminal (the
# editor, the shell of "!", the print program), SIGINT to the reader is ignored and Ctrl-C ends
# only the program, Ctrl-Z stops both until fg, and a window made too small meanwhile shows the
# notice once the program has ended. In every row the upload file and the record file from an
# earlier run keep their bytes: unchanged, or with the new entry or record after them.
#
# Then two readers on one upload file and one record file, the user's files replaced (by E) or
# deleted while the reader runs, and a log that shrinks or is deleted while it is indexed, or
# after.
#
#   bash signals_e2e.sh PATH_TO_PAMU [SCREEN[:SIGNAL] | readers | replaced | log ...]
#   (all rows when none is named)
source "$(dirname "$0")/lib.sh" "$@"
shift
ONLY=("$@")

# --- the stand-in programs ----------------------------------------------------------------------
# Each says it runs, notes its pid, waits until the test lets it go ($HOME/go), and then does
# its work: the editor appends a line to the file it is given.
cat >"$WORK/hold-editor.sh" <<'SH'
#!/bin/sh
for last; do :; done
echo $$ >"$HOME/child.pid"
echo "EDITOR HOLDS"
while [ ! -e "$HOME/go" ]; do sleep 0.05; done
printf '%s\n' "hold editor line" >>"$last"
SH
# The shell of "!": runs until it reads "exit".
cat >"$WORK/hold-shell.sh" <<'SH'
#!/bin/bash
echo $$ >"$HOME/child.pid"
echo "SHELL HOLDS"
while IFS= read -r line; do
  [ "$line" == exit ] && exit 0
done
SH
cat >"$WORK/hold-print.sh" <<'SH'
#!/bin/sh
echo $$ >"$HOME/child.pid"
cp "$1" "$HOME/printed.txt"
echo "PRINTER HOLDS"
while [ ! -e "$HOME/go" ]; do sleep 0.05; done
SH
chmod +x "$WORK"/hold-*.sh

mkdir -p "$WORK/logs"
make_log logs/ZZ01.LOG banner board:12:3:30 mail:2 bye >/dev/null
make_log logs/AA.LOG banner board:7:3:3 bye >/dev/null

# The upload file (OUT_FILE ZZ) and the record file as an earlier run left them.
UP=$WORK/ZZUP.TXT
DAT=$WORK/pamu.dat
printf 'EW12\r\n\x8c\xc3\x82\xa2\x98\x62\r\nY\r\nold text\r\n//\r\nS\r\n' >"$WORK/up.before"
printf 'AA logs/AA.LOG 1\r\n' >"$WORK/dat.before"
NOTICE="端末が小さすぎます"

stopped_shown() { screen | grep -q "STOPPED$"; }

# same_file NAME PATH: the upload (up) or record (dat) file PATH holds exactly its bytes from
# before.
same_file() {
  cmp -s "$WORK/$1.before" "$2" || fail "$2 changed: $(od -c "$2" | head -5)"
}
# grown_file NAME PATH TEXT: PATH holds its bytes from before, then more, among them TEXT (in
# CP932, as the host gets it).
grown_file() {
  local before=$WORK/$1.before n text
  n=$(file_size "$before")
  text=$(printf '%s' "$3" | iconv -f UTF-8 -t CP932)
  [ "$(file_size "$2")" -gt "$n" ] || fail "$2 did not grow"
  head -c "$n" "$2" | cmp -s - "$before" || fail "$2 lost its first bytes"
  tail -c +$((n + 1)) "$2" | LC_ALL=C grep -aqF -- "$text" ||
    fail "$2 lacks [$3]: $(tail -c +$((n + 1)) "$2" | od -c | head)"
}
# no_working_files: none of the run's working files is left.
no_working_files() {
  local f
  for f in pamu_w.tmp pamu_p.tmp pamu_e.tmp pamu_o.tmp; do
    [ ! -e "$WORK/$f" ] || fail "$f left behind"
  done
  compgen -G "$WORK/pamu_u.*" >/dev/null && fail "E's directory left behind"
  return 0
}

# --- the screens ----------------------------------------------------------------------------------
# reach_SCREEN: from the start to the screen. keys_SCREEN: keys typed while the window is too
# small, each one that would change the screen or a file if it were taken. finish_SCREEN: goes
# on from the screen as it was, to the quit, and checks the files.

reach_startq() { wait_for "上書きしますか？"; }
keys_startq=(y)
finish_startq() {
  send_keys n
  wait_for "合計"
  send_keys q
  same_file up "$UP"
}

reach_viewer() {
  reach_startq
  send_keys n
  wait_for "合計"
  send_keys Right
  wait_for "B12 本文 001"
}
keys_viewer=(r Right)
finish_viewer() {
  send_keys Right
  wait_for "ML1 本文 001"
  send_keys q
  same_file up "$UP"
}

reach_writeq() {
  reach_viewer
  send_keys r
  wait_for "書き込みますか？"
}
keys_writeq=(n)
finish_writeq() {
  send_keys Enter
  wait_for_row 2 "Message  #  12"
  send_keys q
  grown_file up "$UP" "fake editor line"
}

reach_recordq() {
  reach_viewer
  send_keys S
  wait_for "記録しますか？"
}
keys_recordq=(n)
finish_recordq() {
  send_keys Enter
  wait_for_row 2 "Message  #  12"
  send_keys q
  grown_file dat "$DAT" "ZZ logs/ZZ01.LOG 1"
  same_file up "$UP"
}

reach_title() {
  reach_viewer
  send_keys w
  wait_for_at 5 1 "タイトルをどうぞ>"
  send_text abc
  wait_for_at 5 1 "タイトルをどうぞ>abc"
}
keys_title=(x y z)
finish_title() {
  send_text def
  wait_for_at 5 1 "タイトルをどうぞ>abcdef"
  send_keys Enter
  wait_for "書き込みますか？"
  send_keys Enter
  wait_for_row 2 "Message  #  12"
  send_keys q
  grown_file up "$UP" $'\nabcdef\r\nY\r\n'
}

reach_cutname() {
  reach_viewer
  send_keys c
  wait_for_row 5 "ファイル名>CUT.TXT"
  send_keys Home
  send_text cut1
  wait_for_row 5 "ファイル名>cut1"
}
keys_cutname=(x y z)
finish_cutname() {
  send_text x
  wait_for_row 5 "ファイル名>cut1x"
  send_keys Enter
  wait_for_row 2 "Message  #  12"
  send_keys q
  grep -q "B12 本文 030" "$WORK/cut1x" || fail "the cut file lacks the message"
  compgen -G "$WORK/cut1?*" | grep -qv '^.*/cut1x$' && fail "another cut file: $(ls "$WORK")"
  same_file up "$UP"
}

reach_boards() {
  reach_viewer
  send_keys z
  wait_for_at 4 32 "0000 : メール"
  send_keys Down
  wait_for_at 4 32 "0001 : General"
}
keys_boards=(Down Enter)
finish_boards() {
  send_keys Down
  wait_for_at 4 32 "0003 : 雑談ボード"
  send_keys Escape
  wait_for_row 2 "Message  #  12"
  send_keys q
  same_file up "$UP"
}

reach_selector() {
  wait_for "ぱむちゃん終了"
  send_keys Down
  wait_for_row 13 "ZZ01.LOG"
}
keys_selector=(Up Enter)
finish_selector() {
  send_keys Enter
  reach_startq
  finish_startq
}

# The programs. go_CHILD lets it end as it would; back_CHILD waits for the screen after it.
reach_editor() {
  reach_viewer
  send_keys r
  wait_for "EDITOR HOLDS"
}
go_editor() { touch "$WORK/go"; }
back_editor() { wait_for "書き込みますか？"; }
# finish_CHILD RAN: after the screen came back; RAN 1 when the program did its work.
finish_editor() {
  send_keys Enter
  wait_for_row 2 "Message  #  12"
  send_keys q
  if [ "$1" == 1 ]; then
    grown_file up "$UP" "hold editor line"
  else
    grown_file up "$UP" "> B12 本文 030"
    grep -aq "hold editor line" "$UP" && fail "the editor wrote after Ctrl-C"
  fi
  return 0
}

reach_shell() {
  reach_viewer
  VIEW=$(look)
  send_keys '!'
  wait_for "SHELL HOLDS"
}
go_shell() {
  send_text exit
  send_keys Enter
}
back_shell() { wait_until 10 "the view to come back" pane_is "$VIEW"; }
finish_shell() {
  send_keys Right
  wait_for "ML1 本文 001"
  send_keys q
  same_file up "$UP"
}

reach_print() {
  reach_viewer
  VIEW=$(look)
  send_keys p
  wait_for "印刷しますか？"
  send_keys y
  wait_for "PRINTER HOLDS"
}
go_print() { touch "$WORK/go"; }
back_print() { wait_until 10 "the view to come back" pane_is "$VIEW"; }
finish_print() {
  send_keys Right
  wait_for "ML1 本文 001"
  send_keys q
  grep -q "B12 本文 030" "$WORK/printed.txt" || fail "the print program did not get the message"
  same_file up "$UP"
}

keys_editor=(n)
keys_shell=(r)
keys_print=(r)

is_child() { case $1 in editor | shell | print) return 0 ;; esac; return 1; }
child_going() { [ "$(state "$CHILD")" != T ]; }

# --- the table --------------------------------------------------------------------------------
# Rows already tried elsewhere are left out: SIGHUP and SIGTERM in the viewer (safety_e2e) and
# while the editor runs (children_e2e), SIGTSTP in the viewer (jobcontrol_e2e), a window made
# too small in the viewer (terminal_e2e) and while the log is indexed (resize_index_e2e), too
# small at start (terminal_e2e, termcaps_e2e).
ROWS=(
  "startq HUP" "startq TERM" "startq INT" "startq TSTP" "startq WINCH"
  "viewer INT"
  "writeq HUP" "writeq TERM" "writeq INT" "writeq TSTP" "writeq WINCH"
  "recordq HUP" "recordq TERM" "recordq INT" "recordq TSTP" "recordq WINCH"
  "title HUP" "title TERM" "title INT" "title TSTP" "title WINCH"
  "cutname HUP" "cutname TERM" "cutname INT" "cutname TSTP" "cutname WINCH"
  "boards HUP" "boards TERM" "boards INT" "boards TSTP" "boards WINCH"
  "selector HUP" "selector TERM" "selector INT" "selector TSTP" "selector WINCH"
  "editor INT" "editor TSTP" "editor WINCH"
  "shell HUP" "shell TERM" "shell INT" "shell TSTP" "shell WINCH"
  "print HUP" "print TERM" "print INT" "print TSTP" "print WINCH"
)

wanted() {
  [ ${#ONLY[@]} == 0 ] && return 0
  local o
  for o in "${ONLY[@]}"; do
    [ "$o" == "$1" ] || [ "$o" == "$1:$2" ] && return 0
  done
  return 1
}

# A stop, seen from the shell: the terminal in its normal mode, the reader stopped; fg.
stop_and_continue() {
  local pid=$1
  wait_until 10 "the shell to see the reader stop" stopped_shown
  assert_normal_modes "while stopped"
  wait_until 5 "the reader to be stopped" in_state "$pid" T
  send_text "fg now"
  wait_for "fg now"
  send_keys Enter
}

# fresh_files: the upload and record files as the earlier run left them, nothing else.
fresh_files() {
  rm -f "$WORK"/pamu_*.tmp "$WORK"/cut1* "$WORK/go" "$WORK/child.pid" "$WORK/printed.txt"
  cp "$WORK/up.before" "$UP"
  cp "$WORK/dat.before" "$DAT"
}

run_row() {
  local screen=$1 sig=$2 session=$1-$2 args=(logs/ZZ01.LOG) opts=() pid view
  CHILD=""
  fresh_files
  local editor=fake-editor.sh
  [ "$screen" == editor ] && editor=hold-editor.sh
  make_cfg CLOCK=0 QUICK_END=1 LOGDIR=logs PRINTOR=1 PRINT_PROG=hold-print.sh \
    "EDITOR=$editor" >/dev/null
  [ "$screen" == selector ] && args=()
  [ "$sig" == TSTP ] && opts=(-j)
  start_pamu -n "$session" "${opts[@]}" -e "SHELL=$WORK/hold-shell.sh" "${args[@]}"
  "reach_$screen"
  view=$(look)
  pid=$(pamu_pid)
  is_child "$screen" && CHILD=$(cat "$WORK/child.pid")

  case $sig in
    HUP | TERM | INT)
      if [ -n "$CHILD" ] && [ "$sig" == INT ]; then
        # Sent to the reader alone: ignored, the program goes on and does its work. Then
        # Ctrl-C on the terminal: the program ends, the reader stays.
        kill -INT "$pid"
        "go_$screen"
        "back_$screen"
        "finish_$screen" 1
        assert_exit 1
        fresh_files
        start_pamu -n "$session-c" -e "SHELL=$WORK/hold-shell.sh" "${args[@]}"
        "reach_$screen"
        pid=$(pamu_pid)
        CHILD=$(cat "$WORK/child.pid")
        send_keys C-c
        wait_until 5 "the program to end on Ctrl-C" not_running "$CHILD"
        "back_$screen"
        _running "$pid" || fail "the reader ended on Ctrl-C"
        "finish_$screen" 0
        assert_exit 1
        assert_terminal_sane
        no_working_files
        same_file dat "$DAT"
        ok "$screen $sig: ignored by the reader; Ctrl-C ends the program only, the reader goes on"
        return
      fi
      kill -"$sig" "$pid"
      assert_exit 1
      assert_terminal_sane
      [ -z "$CHILD" ] || wait_until 5 "the program to end" not_running "$CHILD"
      [ -n "$CHILD" ] || assert_screen_lacks "PAMU v1.08"
      no_working_files
      same_file up "$UP"
      same_file dat "$DAT"
      [ ! -e "$WORK/cut1" ] || fail "a cut file was written"
      ok "$screen $sig: ended like a quit, the terminal given back, upload and record files as they were"
      return
      ;;
    TSTP)
      if [ -n "$CHILD" ]; then
        # Ctrl-Z on the program's terminal stops the whole job: the program and the reader.
        send_keys C-z
        wait_until 10 "the shell to see the job stop" stopped_shown
        wait_until 5 "the reader to be stopped" in_state "$pid" T
        wait_until 5 "the program to be stopped" in_state "$CHILD" T
        send_text "fg now"
        send_keys Enter
        wait_until 5 "the program to go on" child_going
        "go_$screen"
        "back_$screen"
      else
        kill -TSTP "$pid"
        stop_and_continue "$pid"
        wait_until 10 "the screen to come back as it was" pane_is "$view"
        [ "$(pane_flag alternate_on)" == 1 ] || fail "not on the alternate screen after fg"
      fi
      ;;
    WINCH)
      resize 80 24
      # With a program running, the window shrinks under it; the reader gets it back too small.
      [ -n "$CHILD" ] && "go_$screen"
      wait_for "$NOTICE"
      local keys_var="keys_${screen}[@]"
      send_keys "${!keys_var}"
      wait_until 5 "the keys to be read" input_taken
      resize 80 25
      if [ -n "$CHILD" ]; then
        "back_$screen"
      else
        wait_until 10 "the screen to come back as it was" pane_is "$view"
      fi
      ;;
  esac
  "finish_$screen" 1
  assert_exit 1
  assert_terminal_sane
  no_working_files
  [ "$screen" == recordq ] || same_file dat "$DAT"
  ok "$screen $sig: the screen came back and went on; upload and record files kept"
}

for row in "${ROWS[@]}"; do
  read -r screen sig <<<"$row"
  if wanted "$screen" "$sig" && in_shard; then run_row "$screen" "$sig"; fi
done

# --- two readers on one upload file and one record file -------------------------------------------
# Each has its own working files (TMP) and its own log, both logs with the one upload file. Both
# wait at the write question, then at the record question, and answer one after the other:
# every entry and every record stays, after the bytes of the earlier run.
# answer_b_then_a: both readers wait at a question; B says yes, then A.
answer_b_then_a() {
  use_session readerB
  send_keys Enter
  wait_for_row 2 "Message  #  77"
  use_session readerA
  send_keys Enter
  wait_for_row 2 "Message  #  12"
}
two_readers() {
  fresh_files
  make_cfg CLOCK=0 QUICK_END=1 >/dev/null
  sed -i 's/^OUT_FILE=ZZ ZZUP.TXT\r$/&\nOUT_FILE=YY ZZUP.TXT\r/' "$WORK/pamu.cfg"
  make_log logs/YY01.LOG banner board:77:1:3 bye >/dev/null
  mkdir -p "$WORK/ta" "$WORK/tb"
  start_pamu -n readerA -e "TMP=$WORK/ta/" logs/ZZ01.LOG
  start_pamu -n readerB -e "TMP=$WORK/tb/" logs/YY01.LOG
  local r
  for r in readerA readerB; do
    use_session $r
    reach_startq
    send_keys n
    wait_for "合計"
    send_keys Right
    wait_for_row 2 "Message  #"
    send_keys r
    wait_for "書き込みますか？"
  done
  answer_b_then_a
  for r in readerA readerB; do
    use_session $r
    send_keys S
    wait_for "記録しますか？"
  done
  answer_b_then_a
  for r in readerA readerB; do
    use_session $r
    send_keys q
    assert_exit 1
    assert_terminal_sane
  done
  grown_file up "$UP" $'77\r\nY\r\n'
  grown_file up "$UP" $'12\r\nY\r\n'
  [ "$(grep -ac 'fake editor line' "$UP")" == 2 ] || fail "not both entries: $(od -c "$UP")"
  grown_file dat "$DAT" $'YY logs/YY01.LOG 1\r\nZZ logs/ZZ01.LOG 1\r\n'
  for r in ta tb; do
    [ -z "$(ls -A "$WORK/$r")" ] || fail "working files left in $r: $(ls -A "$WORK/$r")"
  done
  ok "two readers: both entries and both records kept, after the earlier run's bytes"
}

# --- a log that shrinks or is deleted while it is read --------------------------------------------
# The indexer reads the log once, to its end as it finds it; what it has read is the index. A
# hole of a terabyte after the messages keeps it reading until the test cuts the log short.
# After indexing the log is not read again: the messages come from the message file.
LOG_ITEMS=(banner board:1:1:2 mail:1)
log_fd() {
  local f
  for f in /proc/"$1"/fd/*; do
    [[ "$(readlink "$f")" == *"/BIG.LOG (deleted)" ]] && { echo "$f"; return; }
  done
  fail "no open descriptor of the deleted log"
}
shrinking_log() {
  local how=$1 size pid
  fresh_files
  make_cfg CLOCK=0 QUICK_END=1 LOGRATIO=1 >/dev/null
  make_log logs/BIG.LOG "${LOG_ITEMS[@]}" >/dev/null
  size=$(file_size "$WORK/logs/BIG.LOG")
  truncate -s 1T "$WORK/logs/BIG.LOG"
  start_pamu -n "log-$how" logs/BIG.LOG
  wait_for_at 20 12 "書き込み :     1  個"
  wait_for_at 21 12 "メール   :     1  通"
  assert_screen_lacks "合計"
  pid=$(pamu_pid)
  case $how in
    shrinks) truncate -s "$size" "$WORK/logs/BIG.LOG" ;;
    emptied) truncate -s 0 "$WORK/logs/BIG.LOG" ;;
    deleted)
      rm "$WORK/logs/BIG.LOG"
      # Still reading the deleted file; its end comes when it is cut short through the
      # descriptor the reader holds.
      truncate -s "$size" "$(log_fd "$pid")"
      ;;
  esac
  wait_for "合計    2 個の書き込みがありました."
  send_keys Right
  wait_for "B1 本文 002"
  send_keys Right
  wait_for "ML1 本文 001"
  send_keys q
  assert_exit 1
  assert_terminal_sane
  no_working_files
  ok "log $how while indexed: the index ends where the log does, the messages read are all there"
}

# After indexing: the log emptied and then deleted; paging, a reply with its quote and a cut
# still work from the message file.
log_gone_after_indexing() {
  fresh_files
  make_cfg CLOCK=0 QUICK_END=1 >/dev/null
  make_log logs/GONE.LOG banner board:12:3:30 mail:2 bye >/dev/null
  start_pamu -n log-after logs/GONE.LOG
  wait_for "合計"
  : >"$WORK/logs/GONE.LOG"
  rm "$WORK/logs/GONE.LOG"
  send_keys Right
  wait_for "B12 本文 001"
  send_keys r
  wait_for "書き込みますか？"
  send_keys Enter
  wait_for_row 2 "Message  #  12"
  send_keys c Enter
  wait_for_row 2 "Message  #  12"
  send_keys Right
  wait_for "ML1 本文 001"
  send_keys q
  assert_exit 1
  assert_terminal_sane
  grep -q "B12 本文 030" "$WORK/CUT.TXT" || fail "the cut lacks the message"
  LC_ALL=C grep -aqF "$(printf '> B12 本文 030' | iconv -t CP932)" "$WORK/UPLOAD.TXT" ||
    fail "the reply lacks its quote"
  rm -f "$WORK/UPLOAD.TXT" "$WORK/CUT.TXT"
  ok "log deleted after indexing: paging, reply and cut work from what was read"
}

# --- the user's files replaced or deleted meanwhile ---------------------------------------------
# E replaces the upload file with its rewrite, and the log is deleted once indexed: the files
# made afterwards (the edit file of a reply, a cut file, a record file made anew) may be given
# the numbers the old files had, and are still taken as what they are.
files_replaced() {
  fresh_files
  rm -f "$DAT"
  make_cfg CLOCK=0 QUICK_END=1 >/dev/null
  cp "$WORK/logs/ZZ01.LOG" "$WORK/logs/ZZ02.LOG"
  start_pamu -n replaced logs/ZZ02.LOG
  reach_viewer
  rm "$WORK/logs/ZZ02.LOG"
  send_keys e
  wait_for_row 2 "Message  #  12"
  grown_file up "$UP" "fake editor line"
  send_keys r
  wait_for "書き込みますか？"
  send_keys Enter
  wait_for_row 2 "Message  #  12"
  send_keys c Enter
  wait_for_row 2 "Message  #  12"
  send_keys S
  wait_for "記録しますか？"
  send_keys Enter
  wait_for_row 2 "Message  #  12"
  send_keys q
  assert_exit 1
  assert_terminal_sane
  no_working_files
  [ "$(grep -ac 'fake editor line' "$UP")" == 2 ] || fail "E's line and the reply not both kept"
  grep -q "B12 本文 030" "$WORK/CUT.TXT" || fail "the cut lacks the message"
  printf 'ZZ logs/ZZ02.LOG 1\r\n' | cmp -s - "$DAT" || fail "record file: $(od -c "$DAT")"
  rm -f "$WORK/CUT.TXT"
  ok "after E replaced the upload file and the log was deleted: reply, cut and a new record file"
}

if wanted readers "" && in_shard; then two_readers; fi
if wanted replaced "" && in_shard; then files_replaced; fi
if wanted log "" && in_shard; then
  for how in shrinks emptied deleted; do shrinking_log $how; done
  log_gone_after_indexing
fi
