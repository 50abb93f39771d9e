#!/bin/sh
# The mass upload (txboard upload) on boards of 1,000,000 files (or SIZES), in open modes 0
# (plain) and 2 (journaled, every file's change committed to the disk): FILES (default 10,000)
# new files, whose names are spread over the board's names so each lands inside the name
# indexes, put in an area's own directory and added by one run (area 2 in plain mode, area 3
# journaled, so neither run meets the other's files). "run" is the whole run, "empty" a run on
# an empty directory (start and end alone), "per file" the difference over the files. No scan
# batch runs. Afterwards `txdb files` must list every file in its area (outside the timing).
# On the build tree's disk; TX_MEMORY_KB as set (default 131072).
# Usage: bench/upload.sh BUILD_DIR [SIZES [FILES]]
set -eu
build=${1:?usage: bench/upload.sh BUILD_DIR [SIZES [FILES]]}
sizes=${2:-1000000}
files=${3:-10000}
bin=$(cd "$build/bin" && pwd)
now() { date +%s%N; }
# One txboard upload run into area $2 of board $1 from directory $3, in ns.
took() {
  start=$(now)
  (cd "$1/WORK" && env -u PATH TX_DRIVE_C="$1" "$bin/txboard" upload "$1" "$2" ${3:+"$3"} \
    > /dev/null 2>&1) || [ $? -eq 1 ]
  echo $(( $(now) - start ))
}
set_open_mode() {
  printf "\\$(printf %03o "$2")" | dd of="$1/MAKEWILD.DAT" bs=1 seek=381 conv=notrunc 2> /dev/null
}
printf '%-10s %4s %6s %9s %9s %10s %8s\n' board mode files "build (s)" "run (s)" "per file" \
  "in db"
for n in $sizes; do
  work=$(mkdir -p "$build/bench-data/upload" && cd "$build/bench-data/upload" && pwd)/$n
  rm -rf "$work"
  "$bin/txboard" init "$work" > /dev/null
  mkdir -p "$work/WORK" "$work/EMPTY"
  built=$("$bin/postul_bench" files "$work" "$n" | sed -n 's/^build_seconds //p')
  for mode in 0 2; do
    area=$(( mode == 0 ? 2 : 3 ))
    directory=$( [ "$area" -eq 2 ] && echo UTILS || echo UPLOADS )
    "$bin/upload_bench" incoming "$work/FILES/$directory" "$n" "$files" "M$mode"
    set_open_mode "$work" "$mode"
    sync "$work"/DB/ALLFILES.* "$work/FILES/$directory"
    bare=$(took "$work" "$area" "$work/EMPTY")
    run=$(took "$work" "$area")
    found=$("$bin/txdb" files "$work/DB/ALLFILES" |
      awk -v a="$area" -v e="M$mode" '$3 == a && substr($2, 10) == e { k++ } END { print k + 0 }')
    if [ "$found" -ne "$files" ]; then
      echo "upload.sh: ALLFILES holds $found of mode $mode's $files files" >&2
      exit 1
    fi
    echo "$n $mode $files $built $run $bare $found" | awk '{
      printf "%-10s %4d %6d %9.2f %9.2f %8.1fus %8d\n", $1, $2, $3, $4, $5 / 1e9,
        ($5 - $6) / $3 / 1e3, $7 }'
  done
done
