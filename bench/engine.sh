#!/bin/sh
# The engine benchmark: TX and SQLite on the same data, on the build tree's disk, figures side
# by side (each the best of three rounds). TX's page buffer takes half of TX_MEMORY_KB (its
# default when unset); SQLite runs twice, with its own default page cache and with a cache of
# the size of TX's page buffer.
# Usage: bench/engine.sh BUILD_DIR
set -eu
build=${1:?usage: bench/engine.sh BUILD_DIR}
work="$build/bench-data/engine"
mkdir -p "$work"
bench="$build/bin/engine_bench"
: > "$work/tx.txt"
"$bench" tx "$work" >> "$work/tx.txt"
# The smallest value of a figure over the rounds.
value() { sed -n "s/^$2 //p" "$work/$1.txt" | sort -g | head -n 1; }
same_kb=$(value tx buffer_kb)
: > "$work/sqlite.txt"
: > "$work/sqlite_same.txt"
for round in 1 2 3; do
  [ "$round" = 1 ] || "$bench" tx "$work" >> "$work/tx.txt"
  "$bench" sqlite "$work" 0 >> "$work/sqlite.txt"
  "$bench" sqlite "$work" "$same_kb" >> "$work/sqlite_same.txt"
done
printf '%-34s %9s %11s %11s %10s %10s\n' "TX_MEMORY_KB=${TX_MEMORY_KB:-default}" "TX (s)" \
  "SQLite (s)" "SQL same" "speed-up" "same"
row() {
  awk -v l="$1" -v t="$(value tx "$2")" -v s="$(value sqlite "$3")" -v q="$(value sqlite_same "$3")" \
    'BEGIN { printf "%-34s %9.3f %11.3f %11.3f %9.2fx %9.2fx\n", l, t, s, q, s / t, q / t }'
}
row "(a) 100,000 inserts, 3 keys" insert insert
row "(b) 100,000 lookups, autocommit" lookup lookup
row "(b) the same, one read transaction" lookup lookup_transaction
row "(c) scan of index 2" scan scan
row "(c) again, cached" warm_scan warm_scan
echo "TX page buffer: $(value tx slots) slots ($same_kb KB), hit rate in (b): $(value tx hit_rate);" \
  "SQLite default cache: its own (2,000 KB), same: $same_kb KB"
data=$(value tx data_kb)
echo "peak memory (resident): TX $(value tx peak_kb) KB, SQLite $(value sqlite peak_kb) KB" \
  "(same cache $(value sqlite_same peak_kb) KB), of which the benchmark's own data set $data KB"
