#!/usr/bin/env bash
# Processor time of an idle reader (clock on) over some seconds, measured from /proc, and
# whether the clock kept changing meanwhile. Usage: bench/idle_cpu.sh PATH_TO_PAMU [SECONDS]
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
tmux -L "$sock" new-session -d -x 80 -y 25 "cd '$dir' && exec '$pamu' KT0101.LOG"
for _ in $(seq 100); do
  pid=$(pgrep -f "^$pamu KT0101.LOG" | head -n1 || true)
  [ -n "$pid" ] && tmux -L "$sock" capture-pane -p | grep -q '合計' && break
  sleep 0.1
done
tmux -L "$sock" send-keys Right
sleep 0.5
hz=$(getconf CLK_TCK)
ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
clock() { tmux -L "$sock" capture-pane -p | head -n1 | cut -c24-31; }
t0=$(ticks); c0=$(clock)
start=$(date +%s.%N)
sleep "$secs"
t1=$(ticks); c1=$(clock)
end=$(date +%s.%N)
python3 - "$t0" "$t1" "$hz" "$start" "$end" "$c0" "$c1" <<'PY'
import sys
t0, t1, hz = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
wall = float(sys.argv[5]) - float(sys.argv[4])
cpu = (t1 - t0) / hz
print(f"idle reader: {cpu:.3f} s of processor time in {wall:.1f} s = {100 * cpu / wall:.2f} % of a core")
print(f"clock: {sys.argv[6]} -> {sys.argv[7]}")
PY
