#!/bin/sh
# Contention: 1, 2, 4 and 8 processes doing locked read-modify-write increments of random records
# of one database, TX (plain and journaled open) beside SQLite (rollback journal, BEGIN IMMEDIATE
# per increment, busy timeout; with and without fsync, and in WAL mode with synchronous=FULL,
# durable at each commit as TX's journaled unlock is), then the commits per journaled change of
# each kind (counted at the file seam), then the cost of one lock and unlock
# against the number of indexes and stations, and of one journaled change (AddRecord and AddKey
# under a lock, on a network and in single-user mode), each at three sizes of the page buffer. On the build tree's disk.
# Usage: bench/contention.sh BUILD_DIR
set -eu
build=${1:?usage: bench/contention.sh BUILD_DIR}
work="$build/bench-data/contention"
mkdir -p "$work"
bench="$build/bin/contention_bench"
rate() { "$bench" "$1" "$work" "$2" "$3" | sed -n 's/^ops_per_second //p'; }
printf '%-10s %12s %12s %14s %14s %12s %10s %10s\n' processes "TX" "TX journal" "SQLite fsync" \
  "SQLite nosync" "SQLite WAL" "TX/fsync" "TXj/WAL"
for p in 1 2 4 8; do
  tx=$(rate tx $p 2000)
  txj=$(rate tx-journal $p 2000)
  sq=$(rate sqlite $p 200)
  sqn=$(rate sqlite-nosync $p 2000)
  sqw=$(rate sqlite-wal $p 1000)
  awk -v p="$p" -v a="$tx" -v b="$txj" -v c="$sq" -v d="$sqn" -v w="$sqw" \
    'BEGIN { printf "%-10s %12.0f %12.0f %14.0f %14.0f %12.0f %9.1fx %9.1fx\n", p, a, b, c, d, w, a / c, b / w }'
done
echo
echo "file commits per journaled change (file-sharing network; upload: a record and six keys as"
echo "one combined change; increment: a record rewritten; exec: a record and two keys, each its own"
echo "change, under one lock)"
"$bench" commits "$work" 200 | sed 's/^commits /  /'
echo
echo "one lock + unlock, microseconds (quiet: no news; news: every section changed elsewhere),"
echo "with a page buffer of half of TX_MEMORY_KB = 4, 32 and 128 MB"
printf '%-8s %-9s %8s %8s %8s %8s %8s %8s\n' indexes stations "q 4MB" "n 4MB" "q 32MB" "n 32MB" \
  "q 128MB" "n 128MB"
lock() { TX_MEMORY_KB=$1 "$bench" lockcost "$work" $2 $3 5000 $4 | sed -n 's/^us_per_lock_unlock //p'; }
for i in 0 1 4 7 10; do
  for s in 1 50 250; do
    printf '%-8s %-9s' $i $((s + 1))
    for kb in 4096 32768 131072; do printf ' %8s %8s' "$(lock $kb $i $s quiet)" "$(lock $kb $i $s news)"; done
    echo
  done
done
change() { TX_MEMORY_KB=$1 "$bench" change "$work" 2000 ${2:-} | sed -n 's/^us_per_change //p'; }
printf '%-18s %8s %8s %8s %8s %8s %8s\n' "journaled change" "" "$(change 4096)" "" "$(change 32768)" "" \
  "$(change 131072)"
printf '%-18s %8s %8s %8s %8s %8s %8s\n' "  single-user" "" "$(change 4096 single)" "" \
  "$(change 32768 single)" "" "$(change 131072 single)"
