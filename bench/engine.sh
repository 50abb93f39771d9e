#!/bin/sh
# The engine benchmark: TX and SQLite on the same data, on the build tree's disk, figures side
# by side (each the best of three rounds). Both engines cache the same amount: TX's page buffer
# takes half of TX_MEMORY_KB (default 4096), SQLite's page cache is set to the same size.
# Usage: bench/engine.sh BUILD_DIR
set -eu
build=${1:?usage: bench/engine.sh BUILD_DIR}
work="$build/bench-data/engine"
mkdir -p "$work"
bench="$build/bin/engine_bench"
: > "$work/tx.txt"
: > "$work/sqlite.txt"
for round in 1 2 3; do
  "$bench" tx "$work" >> "$work/tx.txt"
  "$bench" sqlite "$work" >> "$work/sqlite.txt"
done
# The smallest value of a figure over the rounds.
value() { sed -n "s/^$2 //p" "$work/$1.txt" | sort -g | head -n 1; }
printf '%-32s %10s %10s %14s\n' "TX_MEMORY_KB=${TX_MEMORY_KB:-4096}" "TX (s)" "SQLite (s)" "TX speed-up"
for figure in insert lookup scan warm_scan; do
  case $figure in
    insert) label="(a) 100,000 inserts, 3 keys";;
    lookup) label="(b) 100,000 lookups, warm";;
    scan) label="(c) scan of index 2";;
    warm_scan) label="(c) again, cached";;
  esac
  awk -v l="$label" -v t="$(value tx $figure)" -v s="$(value sqlite $figure)" \
    'BEGIN { printf "%-32s %10.3f %10.3f %13.2fx\n", l, t, s, s / t }'
done
echo "TX page buffer: $(value tx slots) slots ($(value tx buffer_kb) KB), hit rate in (b): $(value tx hit_rate)"
data=$(value tx data_kb)
echo "peak memory (resident): TX $(value tx peak_kb) KB, SQLite $(value sqlite peak_kb) KB," \
  "of which the benchmark's own data set $data KB"
