#!/usr/bin/env bash
# demo.sh [BIN_DIR]: one caller's whole visit on a sample board, as the board runs TX around a
# transfer. A scripted caller (tests/tx_scripted_caller) sits on a pseudo-terminal as the
# caller's line: TXSETUL asks him for the upload area, a transfer is simulated, TXPOSTUL asks for
# his descriptions and runs the scan batch, TXPOSTDL counts two downloads, TXSETDL prepares the
# next transfer. After each run the node's local screen as it looked at its end; at the end the
# databases through txdb. The board is kept.
set -euo pipefail
bin=$(cd "${1:-build/bin}" && pwd)
helpers=$(cd "$bin/../tests" && pwd)
board=$(mktemp -d "${TMPDIR:-/tmp}/tx-demo.XXXXXX")
"$bin/txboard" init "$board" >/dev/null
node=1

say() { printf '\n== %s\n' "$*"; }

# The node's local screen at the program's end: its non-blank rows with their numbers.
screen() {
  echo "   local screen at the end:"
  head -n 25 "$board/SCREEN.TXT" | awk '{ if ($0 ~ /[^ ]/) printf "   %2d |%s\n", NR, $0 }'
}

# caller PROGRAM PARAMETER: runs PROGRAM on node 1 with the scripted caller reading the steps on
# standard input (expect TEXT / send TEXT); prints the caller's side, the exit status and the
# local screen.
caller() {
  local program=$1 parameter=$2 script="$board/caller.steps" status=0
  cat >"$script"
  echo "   \$ $program $parameter          (node $node, the caller's side:)"
  (cd "$board" && env -u COMSPEC PATH="$board/SYSOP:$PATH" TX_DRIVE_C="$board" HOMEPATH='C:\' \
     WCNODEID=$node \
     TX_SCREEN_DUMP="$board/SCREEN.TXT" "$helpers/tx_scripted_caller" "$script" \
     "$bin/$program" "$parameter") || status=$?
  echo "   exit status $status"
  screen
  rm -f "$script"
}

users() { "$bin/txdb" users "$board/DB/ALLUSERS" | sed -n '1p;/Alice Caller/p' | sed 's/^/   /'; }
time_mark() {
  od -An -tu2 -j $((238 * node + 134)) -N2 "$board/NODEINFO.DAT" | tr -d ' ' | {
    read -r day
    seconds=$(od -An -tu4 -j $((238 * node + 136)) -N4 "$board/NODEINFO.DAT" | tr -d ' ')
    printf '   node %d time mark: day %s, %02d:%02d:%02d\n' $node "$day" \
      $((seconds / 3600)) $((seconds / 60 % 60)) $((seconds % 60))
  }
}

echo "A sample board in $board (drive C:, node $node, the caller Alice Caller, MEMBER)."
echo "Before the visit:"
users
time_mark

say "1. Before an upload the board runs TXSETUL: Alice asks for the list, then picks area 3"
caller txsetul 'C:\BIXFER.CFG' <<'STEPS'
expect For Choices)? 
send ?
expect For Choices)? 
send 3\r
STEPS
echo "   TARNX.001 holds area $(od -An -tu2 "$board/TARNX.001" | tr -d ' '); BIXFER.CFG now reads:"
tr -d '\r' <"$board/BIXFER.CFG" | sed 's/^/     /'

say "2. The transfer (simulated): two files arrive in C:\\FILES\\UPLOADS\\, the status log says so"
printf 'a game of space war, for two players\n' >"$board/FILES/UPLOADS/SPACEWAR.ZIP"
head -c 3000 /dev/zero | tr '\0' 'x' >"$board/FILES/UPLOADS/DISKFIX.EXE"
printf '%-19s%-31s%s 0 0\r\n' H 1820 'C:\FILES\UPLOADS\SPACEWAR.ZIP' H 1790 'C:\FILES\UPLOADS\DISKFIX.EXE' \
  >"$board/STATUS.LOG"
tr -d '\r' <"$board/STATUS.LOG" | sed 's/^/     /'
echo "   and the sysop's scan batch, SYSOP/SCANFILE.BAT on TXPOSTUL's PATH (never in the board's"
echo "   directory, where a caller's transfer can write), marks every .EXE as bad:"
mkdir -p "$board/SYSOP"
printf 'case "$1" in *.EXE) : > SCANFILE.BAD;; esac\n' >"$board/SYSOP/SCANFILE.BAT"
sed 's/^/     /' "$board/SYSOP/SCANFILE.BAT"

say "3. After the upload the board runs TXPOSTUL: Alice describes each file (and mends a typo)"
caller txpostul 'C:\STATUS.LOG' <<'STEPS'
expect Press ENTER to Add File Description
send \r
expect Please Enter Your File Description Here!
send Space war for two players\r
expect Press ENTER to Add File Description
send \r
expect Please Enter Your File Description Here!
send Fixes disk erorr\x08\x08\x08\x08\x08errors fast\r
expect Updated For Any Uploads Made
STEPS

say "4. Alice downloads README.TXT and the new SPACEWAR.ZIP; the board runs TXPOSTDL"
printf '%-19s%-31s%s 0 0\r\n' h 1650 'C:\FILES\GENERAL\README.TXT' h 2400 'C:\FILES\UPLOADS\SPACEWAR.ZIP' \
  >"$board/STATUS.LOG"
caller txpostdl 'C:\STATUS.LOG' <<'STEPS'
expect Any Downloads You Recieved!
STEPS
[ -e "$board/STATUS.LOG" ] || echo "   (TXPOSTDL erased STATUS.LOG)"

say "5. Before the next transfer, a download, the board runs TXSETDL"
caller txsetdl 'C:\BIXFER.CFG' <<'STEPS'
expect On Your End Now!
STEPS
echo "   BIXFER.CFG's upload line now points at the board's directory:"
tr -d '\r' <"$board/BIXFER.CFG" | grep '^-U' | sed 's/^/     /'

say "6. What the visit left in the databases (txdb)"
echo "   the file database, C:\\DB\\ALLFILES (txdb files): the two uploads, the counted downloads"
"$bin/txdb" files "$board/DB/ALLFILES" | sed 's/^/   /'
echo "   the failed-scan flag (fileFlags, the 16 bits at byte 137 of a file's record, 0x80 = failed):"
for name in SPACEWAR.ZIP DISKFIX.EXE; do
  number=$("$bin/txdb" files "$board/DB/ALLFILES" | awk -v name=$name '$2 == name { print $1 }')
  record=$("$bin/txdb" records "$board/DB/ALLFILES" | awk -v n="$number" '$1 == n { print $2 }')
  printf '     %-12s 0x%s%s\n' $name "${record:276:2}" "${record:274:2}"
done
echo "   the caller's figures after the visit (txdb users):"
users
time_mark
echo "   ACTIVITY.001, the node's activity log:"
tr -d '\r' <"$board/ACTIVITY.001" | sed 's/^/     /'
echo "   txdb check:"
"$bin/txdb" check "$board/DB/ALLFILES" | sed 's/^/     ALLFILES: /'
"$bin/txdb" check "$board/DB/ALLUSERS" | sed 's/^/     ALLUSERS: /'

echo
echo "The board stays in $board. Look further with"
echo "  $bin/txdb files|users|check|info $board/DB/ALLFILES"
echo "or be the caller yourself: tools/try-as-caller.sh --board $board txsetul"
