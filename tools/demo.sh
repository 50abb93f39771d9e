#!/usr/bin/env bash
# Lays out a small sample board in a temporary directory and runs the programs on it, printing
# each run's final screen (the TX_SCREEN_DUMP file) with its exit status.
set -euo pipefail
bin=$(cd "${1:-build/bin}" && pwd)
board=$(mktemp -d "${TMPDIR:-/tmp}/tx-demo.XXXXXX")
trap 'rm -rf "$board"' EXIT

"$bin/txboard" init "$board"
echo "Sample board in $board (drive C:), configuration files written by txboard:"
(cd "$board" && ls -l ./*.DAT | awk '{print "  " $5 "\t" $NF}')
echo
echo "Its user database, C:\\DB\\ALLUSERS (txdb users):"
"$bin/txdb" users "$board/DB/ALLUSERS" | sed 's/^/  /'
echo
echo "Its file database, C:\\DB\\ALLFILES (txdb files):"
"$bin/txdb" files "$board/DB/ALLFILES" | sed 's/^/  /'

# show TITLE PROGRAM [ARG] -- [VAR=VALUE...]: one run on the board, then its screen's
# non-blank rows with their row numbers.
show() {
  local title=$1 program=$2; shift 2
  local args=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do args+=("$1"); shift; done
  [ $# -gt 0 ] && shift
  local dump="$board/screen.txt" status=0
  rm -f "$dump"
  (cd "$board" && env -i PATH="$PATH" TX_DRIVE_C="$board" HOMEPATH='C:\' \
     TX_SCREEN_DUMP="$dump" "$@" "$bin/$program" "${args[@]}" \
     </dev/null >/dev/null 2>"$board/stderr.txt") || status=$?
  echo
  echo "== $title"
  echo "   \$ $* $program ${args[*]}"
  local errors=""
  [ -s "$board/stderr.txt" ] && errors=", stderr: $(cat "$board/stderr.txt")"
  echo "   exit status $status$errors"
  echo "   +--------------------------------------------------------------------------------+"
  local row=0 shown=0
  while IFS= read -r line && [ $row -lt 25 ]; do
    row=$((row + 1))
    if [ -n "${line// /}" ]; then
      printf '%2d |%s|\n' "$row" "$line"
      shown=1
    fi
  done <"$dump"
  [ $shown -eq 1 ] || printf '   |%-80s|\n' "                            (the screen is blank)"
  echo "   +--------------------------------------------------------------------------------+"
}

show "TXPOSTUL without its parameter: the usage screen" txpostul
show "TXPOSTDL without its parameter: the usage screen" txpostdl
show "TXSETUL without its parameter: the usage screen" txsetul
show "TXSETDL without its parameter: the usage screen" txsetdl
# The transfer program's log of a download: README.TXT and LIST.COM sent to the caller.
mkdir -p "$board/BIXFER"
printf 'h%-18s%-31sC:\\FILES\\%s 0 0\r\n' '' 1650 GENERAL\\README.TXT '' 2400 UTILS\\LIST.COM \
  >"$board/BIXFER/STATUS.LOG"
show "TXPOSTDL after a download of two files on node 1: both counted, the caller's record updated" \
  txpostdl 'C:\BIXFER\STATUS.LOG' -- WCNODEID=1
echo "   ACTIVITY.001 now ends in:"
tail -n 2 "$board/ACTIVITY.001" | tr -d '\r' | sed 's/^/     /'
echo "   and the files' and the caller's figures (txdb files, txdb users):"
"$bin/txdb" files "$board/DB/ALLFILES" | grep -E 'README|LIST' | sed 's/^/     /'
"$bin/txdb" users "$board/DB/ALLUSERS" | grep 'Alice' | sed 's/^/     /'
# An upload on node 2 into area 3 (TARNX.002, as TXSETUL leaves it), scanned by a SCANFILE.BAT
# that marks every .EXE as bad.
printf '\003\000' >"$board/TARNX.002"
printf 'demo game' >"$board/FILES/UPLOADS/GAME.ZIP"
printf 'demo tool' >"$board/FILES/UPLOADS/TOOL.EXE"
printf 'H%-18s%-31sC:\BIXFER\UP\%s 0 0\r\n' '' 1650 GAME.ZIP '' 1650 TOOL.EXE \
  >"$board/BIXFER/STATUS.LOG"
printf 'case "$1" in *.EXE) : > SCANFILE.BAD;; esac\n' >"$board/SCANFILE.BAT"
show "TXPOSTUL on node 2 (WCPORTID not a number: no port, a local run): two uploads, one failing the scan" \
  txpostul 'C:\BIXFER\STATUS.LOG' -- WCNODEID=2 WCPORTID=A
echo "   ACTIVITY.002 now ends in:"
tail -n 4 "$board/ACTIVITY.002" | tr -d '\r' | sed 's/^/     /'
echo "   and the new files' and the caller's figures (txdb files, txdb users):"
"$bin/txdb" files "$board/DB/ALLFILES" | grep -E 'GAME|TOOL' | sed 's/^/     /'
"$bin/txdb" users "$board/DB/ALLUSERS" | grep 'Bob' | sed 's/^/     /'
show "TXSETUL on node 1 without a port: the area question shown locally, no area chosen" \
  txsetul 'C:\BIXFER.CFG' -- WCNODEID=1
show "TXSETDL with HOMEPATH pointing where the board is not: its own fatal message" \
  txsetdl 'C:\BIXFER.CFG' -- HOMEPATH='C:\NOWHERE\'
show "TXPOSTUL with HOMEPATH lacking its trailing backslash" \
  txpostul 'C:\STATUS.LOG' -- HOMEPATH='C:\BBS'
show "TXPOSTDL on node 9, past the end of NODEINFO.DAT: an unguarded read, exit status 100" \
  txpostdl 'C:\STATUS.LOG' -- WCNODEID=9
