#!/bin/sh
# Contention: 1, 2, 4 and 8 processes doing locked read-modify-write increments of random records
# of one database, TX (plain and journaled open) beside SQLite (rollback journal, BEGIN IMMEDIATE
# per increment, busy timeout; with and without fsync), then the cost of one lock and unlock
# against the number of indexes and stations. On the build tree's disk.
# Usage: bench/contention.sh BUILD_DIR
set -eu
build=${1:?usage: bench/contention.sh BUILD_DIR}
work="$build/bench-data/contention"
mkdir -p "$work"
bench="$build/bin/contention_bench"
rate() { "$bench" "$1" "$work" "$2" "$3" | sed -n 's/^ops_per_second //p'; }
printf '%-10s %12s %12s %14s %14s %10s %10s\n' processes "TX" "TX journal" "SQLite fsync" "SQLite nosync" "TX/fsync" "TX/nosync"
for p in 1 2 4 8; do
  tx=$(rate tx $p 2000)
  txj=$(rate tx-journal $p 2000)
  sq=$(rate sqlite $p 200)
  sqn=$(rate sqlite-nosync $p 2000)
  awk -v p="$p" -v a="$tx" -v b="$txj" -v c="$sq" -v d="$sqn" \
    'BEGIN { printf "%-10s %12.0f %12.0f %14.0f %14.0f %9.1fx %9.1fx\n", p, a, b, c, d, a / c, a / d }'
done
echo
echo "one lock + unlock, microseconds (quiet: no news; news: every section changed elsewhere)"
printf '%-8s %-9s %8s %8s\n' indexes stations quiet news
for i in 0 1 4 7 10; do
  for s in 1 50 250; do
    q=$("$bench" lockcost "$work" $i $s 5000 quiet | sed -n 's/^us_per_lock_unlock //p')
    n=$("$bench" lockcost "$work" $i $s 5000 news | sed -n 's/^us_per_lock_unlock //p')
    printf '%-8s %-9s %8s %8s\n' $i $((s + 1)) "$q" "$n"
  done
done
