#!/bin/sh
# The upload post-processor on boards of 10,000, 100,000 and 1,000,000 files, in open modes 0
# (plain) and 2 (journaled, every change committed to the disk): the real txpostul binary adding
# UPLOADS files (default 200) from a status log in the transfer program's columns (the whole run,
# best of three), on an empty log (the start-up and end alone), and the time per added file
# between them. Every round has names of its own (F0000000.U01 and up, spread over the board's
# names), so each of its files is really added; the board grows by six rounds of them. The runs
# have no caller's line (WCPORTID=A names no port): nothing is sent, no key is read and each file
# gets "Description Not Available", so the figures are the program's own work per file (lookup,
# record and keys, activity lines, time credit), not a caller's typing. No scan batch: PATH is
# unset for the runs and the script stops at a SCANFILE.BAT in the board's or the binaries'
# directory. After the runs `txdb files` must list every upload in area 3 (outside the timing).
# On the build tree's disk; TX_MEMORY_KB as set (default 131072).
# Usage: bench/postul.sh BUILD_DIR [SIZES [UPLOADS]]
set -eu
build=${1:?usage: bench/postul.sh BUILD_DIR [SIZES [UPLOADS]]}
sizes=${2:-"10000 100000 1000000"}
uploads=${3:-200}
bin=$(cd "$build/bin" && pwd)
now() { date +%s%N; }
# One txpostul run on the log C:\BIXFER\$2 of board $1, from the board's directory, in ns.
took() {
  start=$(now)
  (cd "$1" && env -u PATH TX_DRIVE_C="$1" HOMEPATH='C:\' WCNODEID=1 WCPORTID=A \
    "$bin/txpostul" "C:\\BIXFER\\$2" < /dev/null > /dev/null)
  echo $(( $(now) - start ))
}
least() { if [ -z "$1" ] || [ "$2" -lt "$1" ]; then echo "$2"; else echo "$1"; fi; }
set_open_mode() {
  printf "\\$(printf %03o "$2")" | dd of="$1/MAKEWILD.DAT" bs=1 seek=381 conv=notrunc 2> /dev/null
}
refuse_scan() {
  if [ -e "$1/SCANFILE.BAT" ]; then echo "postul.sh: $1/SCANFILE.BAT would scan" >&2; exit 1; fi
}
refuse_scan "$bin"
printf '%-10s %4s %9s %9s %11s %10s %8s\n' files mode "build (s)" "run (s)" "start+end" \
  "per file" "in db"
for n in $sizes; do
  work=$(mkdir -p "$build/bench-data/postul" && cd "$build/bench-data/postul" && pwd)/$n
  rm -rf "$work"
  "$bin/txboard" init "$work" > /dev/null
  mkdir -p "$work/BIXFER"
  : > "$work/BIXFER/EMPTY.LOG"
  refuse_scan "$work"
  printf '\003\000' > "$work/TARNX.001"  # the caller chose area 3, C:\FILES\UPLOADS\
  built=$("$bin/postul_bench" files "$work" "$n" | sed -n 's/^build_seconds //p')
  sync "$work"/DB/ALLFILES.*  # the build's writes reach the disk before the first timed run
  rows=
  for mode in 0 2; do
    set_open_mode "$work" "$mode"
    run= bare=
    for round in 1 2 3; do
      "$bin/postul_bench" uploads "$work" "$n" "$uploads" "U$mode$round"
      run=$(least "$run" "$(took "$work" "U$mode$round.LOG")")
      bare=$(least "$bare" "$(took "$work" EMPTY.LOG)")
    done
    rows="$rows$mode $run $bare
"
  done
  # Each mode's uploads in area 3 of ALLFILES, as "MODE COUNT" lines.
  found=$("$bin/txdb" files "$work/DB/ALLFILES" | awk '$2 ~ /^F[0-9]+\.U[02][123]$/ && $3 == 3 {
    k[substr($2, 11, 1)]++ } END { print "0", k["0"] + 0; print "2", k["2"] + 0 }')
  echo "$found" | while read -r mode count; do
    if [ "$count" -ne $(( 3 * uploads )) ]; then
      echo "postul.sh: ALLFILES holds $count of mode $mode's $(( 3 * uploads )) uploads" >&2
      exit 1
    fi
  done
  echo "$rows" | awk -v n="$n" -v b="$built" -v u="$uploads" 'NF == 3 {
    printf "%-10s %4d %9.2f %9.4f %11.4f %8.1fus %8d\n", n, $1, b, $2 / 1e9, $3 / 1e9,
      ($2 - $3) / u / 1e3, 3 * u }'
done
