#!/usr/bin/env bash
# try-as-caller.sh [--board DIR] [--screen TTY] PROGRAM: your terminal becomes the caller's line
# of PROGRAM (txsetul, txsetdl, txpostul or txpostdl) on node 1 of a sample board, so you answer
# its prompts and type its descriptions yourself. The terminal is raw while the program runs and
# is put back at its end; Ctrl+] hangs up. The node's local screen is kept in the board's
# SCREEN.TXT (and shown live on TTY with --screen, e.g. a second terminal's `tty`).
#   --board DIR  use that board (made by txboard, or kept by an earlier try or the demo), so that
#                txsetul, a transfer, txpostul, txpostdl and txsetdl follow one another on it;
#                without it a new sample board is laid out and kept.
# Before txpostul and txpostdl a transfer is simulated when the board has no STATUS.LOG: two files
# put in the upload directory of BIXFER.CFG (once txsetul chose an upload area) and two files of
# the board sent to the caller, in the one status log the transfer program would write; txpostul
# takes its uploads, txpostdl its downloads. A terminal whose locale is UTF-8 shows the caller's
# code page 437 as UTF-8, and the keys typed there go back as code page 437.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${TX_BUILD:-$here/build}
board="" screen=()
while [ $# -gt 1 ]; do
  case $1 in
    --board) board=$2; shift 2 ;;
    --screen) screen=(--screen "$2"); shift 2 ;;
    *) break ;;
  esac
done
program=${1:-}
case $program in
  txsetul|txsetdl) parameter='C:\BIXFER.CFG' ;;
  txpostul|txpostdl) parameter='C:\STATUS.LOG' ;;
  *) echo "usage: $0 [--board DIR] [--screen TTY] txsetul|txsetdl|txpostul|txpostdl" >&2; exit 2 ;;
esac
[ -x "$build/bin/$program" ] && [ -x "$build/tests/tx_caller_bridge" ] ||
  make -C "$here" --no-print-directory build >&2
if [ -z "$board" ]; then
  board=$(mktemp -d "${TMPDIR:-/tmp}/tx-board.XXXXXX")
  "$build/bin/txboard" init "$board" >/dev/null
fi
board=$(cd "$board" && pwd)

# The status log's line for one file, in the transfer program's columns: direction in column 1,
# rate in columns 20 to 23, the path from column 51.
status_line() { printf '%-19s%-31s%s 0 0\r\n' "$1" "$2" "$3"; }

# The caller's uploads into the upload directory of BIXFER.CFG: their status-log lines.
simulate_upload() {
  local upload
  upload=$(tr -d '\r' <"$board/BIXFER.CFG" | sed -n 's/^.U//p' | tail -n 1)
  local directory="$board/$(printf '%s' "${upload#?:\\}" | tr '\\' '/')"
  mkdir -p "$directory"
  head -c 3000 /dev/urandom >"$directory/MYGAME.ZIP"
  head -c 1200 /dev/urandom >"$directory/NOTES.TXT"
  status_line H 1820 "${upload}MYGAME.ZIP"
  status_line H 1790 "${upload}NOTES.TXT"
  echo "Simulated transfer: MYGAME.ZIP and NOTES.TXT received into $upload" >&2
}

simulate_download() {
  status_line h 1650 'C:\FILES\GENERAL\README.TXT'
  status_line h 2400 'C:\FILES\UTILS\LIST.COM'
  echo "Simulated transfer: README.TXT and LIST.COM sent to the caller" >&2
}

# One transfer both ways, as the transfer program's are: one status log, whose uploads txpostul
# takes and whose downloads txpostdl counts (erasing the log).
if [ ! -e "$board/STATUS.LOG" ] && [ "${program#txpost}" != "$program" ]; then
  if [ ! -e "$board/TARNX.001" ] && [ "$program" = txpostul ]; then
    echo "No upload area chosen on node 1 yet: run $0 --board $board txsetul first." >&2
    exit 2
  fi
  { [ ! -e "$board/TARNX.001" ] || simulate_upload; simulate_download; } >"$board/STATUS.LOG"
fi

echo "Board: $board (drive C:), node 1. You are the caller of $program $parameter; Ctrl+] hangs up."
echo "--------------------------------------------------------------------------------"
status=0
(cd "$board" && TX_DRIVE_C="$board" HOMEPATH='C:\' WCNODEID=1 TX_SCREEN_DUMP="$board/SCREEN.TXT" \
   "$build/tests/tx_caller_bridge" "${screen[@]}" "$build/bin/$program" "$parameter") || status=$?
echo
echo "--------------------------------------------------------------------------------"
echo "$program ended with exit status $status. The node's local screen at its end:"
head -n 25 "$board/SCREEN.TXT" | awk '{ if ($0 ~ /[^ ]/) printf "%2d |%s|\n", NR, $0 }'
echo "The board stays in $board: try the next program with --board $board,"
echo "or look at it with $build/bin/txdb files $board/DB/ALLFILES (users, check, ...)."
