#!/usr/bin/env bash
# Processor time of an idle reader (clock on) over some seconds, measured from /proc, against the
# wall clock of the same run: how many of those seconds the status bar's clock showed (read four
# times a second) and how often the reader woke up meanwhile.
# Usage: bench/idle_cpu.sh PATH_TO_PAMU [SECONDS]
set -euo pipefail
pamu=$(realpath "$1")
secs=${2:-10}
top=$(cd "$(dirname "$0")/.." && pwd)
dir=$(mktemp -d)
sock="pamu-idle-$$"
trap 'tmux -L "$sock" kill-server 2>/dev/null; rm -rf "$dir"' EXIT
cp "$top/sample/sample.log" "$dir/KT0101.LOG"
cp "$top/sample/pamu.cfg" "$dir/pamu.cfg"
export LANG=C.UTF-8
tmux -L "$sock" -f /dev/null new-session -d -x 80 -y 25 "cd '$dir' && exec '$pamu' KT0101.LOG"
# The pane's process is the reader itself (exec).
pid=$(tmux -L "$sock" display-message -p '#{pane_pid}')
for _ in $(seq 100); do
  tmux -L "$sock" capture-pane -p | grep -q '合計' && break
  sleep 0.1
done
tmux -L "$sock" send-keys Right
sleep 0.5
hz=$(getconf CLK_TCK)
ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
wakeups() { awk '/^voluntary_ctxt_switches/ {print $2}' "/proc/$pid/status"; }
clock() { tmux -L "$sock" capture-pane -p | head -n1 | cut -c24-31; }
t0=$(ticks); w0=$(wakeups)
start=$EPOCHREALTIME
shown=$(
  for _ in $(seq $((secs * 4))); do
    clock
    sleep 0.25
  done | sort -u | wc -l
)
t1=$(ticks); w1=$(wakeups)
end=$EPOCHREALTIME
python3 - "$t0" "$t1" "$hz" "$start" "$end" "$shown" "$w0" "$w1" <<'PY'
import sys
t0, t1, hz = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
wall = float(sys.argv[5]) - float(sys.argv[4])
cpu = (t1 - t0) / hz
shown, wakes = int(sys.argv[6]), int(sys.argv[8]) - int(sys.argv[7])
print(f"idle reader: {cpu:.3f} s of processor time in {wall:.1f} s = {100 * cpu / wall:.2f} % of a core")
print(f"clock: {shown} different times shown in {wall:.1f} s; {wakes / wall:.1f} wake-ups a second")
PY
