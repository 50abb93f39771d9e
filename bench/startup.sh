#!/bin/sh
# A program's start-up against the size of its memory budget: TXPOSTDL on a sample board with an
# empty status log (it starts the engine and its page buffer, opens and closes both databases),
# the median of 40 runs at TX_MEMORY_KB = 4096 and 262144. Usage: bench/startup.sh BUILD_DIR
set -eu
build=${1:?usage: bench/startup.sh BUILD_DIR}
work="$build/bench-data/startup"
rm -rf "$work"
mkdir -p "$work"
"$build/bin/txboard" init "$work/board" >/dev/null
mkdir -p "$work/board/BIXFER"
: > "$work/board/BIXFER/STATUS.LOG"
run() {
  TX_MEMORY_KB=$1 TX_DRIVE_C="$work/board" HOMEPATH='C:\' WCNODEID=2 WCPORTID=A \
    "$build/bin/startup_bench" "$build/bin/txpostdl" 40 'C:\BIXFER\STATUS.LOG' |
    sed -n 's/^ms_median //p'
}
printf '%-26s %10s\n' "TXPOSTDL start to end" "ms"
for kb in 4096 262144; do printf '%-26s %10s\n' "TX_MEMORY_KB=$kb" "$(run $kb)"; done
