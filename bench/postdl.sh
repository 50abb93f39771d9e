#!/bin/sh
# The download post-processor on boards of 10,000, 100,000 and 1,000,000 files: the real txpostdl
# binary on a status log of 1,000 downloads (the whole run, best of three), on an empty log (the
# start-up and end alone), the time per file between them, and the same flow run in-process for
# the page buffer's hit rate and size (slots) during that flow; fetches are page requests per
# file. On the build tree's disk; TX_MEMORY_KB as set (default 131072).
# Usage: bench/postdl.sh BUILD_DIR [SIZES]
set -eu
build=${1:?usage: bench/postdl.sh BUILD_DIR [SIZES]}
sizes=${2:-"10000 100000 1000000"}
bin="$build/bin"
now() { date +%s%N; }
# Best of three runs of txpostdl on the log $2 of board $1, in seconds.
best() {
  least=
  for round in 1 2 3; do
    start=$(now)
    env TX_DRIVE_C="$1" HOMEPATH='C:\' WCNODEID=1 WCPORTID=A "$bin/txpostdl" "$2"
    took=$(( $(now) - start ))
    if [ -z "$least" ] || [ "$took" -lt "$least" ]; then least=$took; fi
  done
  awk -v t="$least" 'BEGIN { printf "%.4f", t / 1e9 }'
}
printf '%-10s %9s %9s %11s %10s %9s %8s %9s %6s\n' files "build (s)" "run (s)" "start+end" \
  "per file" "in-proc" "hit rate" "fetches" slots
for n in $sizes; do
  work="$build/bench-data/postdl/$n"
  rm -rf "$work"
  "$bin/txboard" init "$work" > /dev/null
  mkdir -p "$work/BIXFER"
  : > "$work/BIXFER/EMPTY.LOG"
  built=$("$bin/postdl_bench" files "$work" "$n" | sed -n 's/^build_seconds //p')
  run=$(best "$work" 'C:\BIXFER\STATUS.LOG')
  bare=$(best "$work" 'C:\BIXFER\EMPTY.LOG')
  flow=$(env TX_DRIVE_C="$work" HOMEPATH='C:\' WCNODEID=1 WCPORTID=A "$bin/postdl_bench" flow)
  value() { echo "$flow" | sed -n "s/^$1 //p"; }
  awk -v n="$n" -v b="$built" -v r="$run" -v s="$bare" -v f="$(value flow_seconds)" \
    -v h="$(value hit_rate)" -v p="$(value fetches_per_file)" -v k="$(value slots)" \
    'BEGIN { printf "%-10s %9.2f %9.4f %11.4f %8.1fus %8.4fs %8.3f %9.1f %6d\n", n, b, r, s, (r - s) / 1000 * 1e6, f, h, p, k }'
done
