#!/bin/sh
# The engine benchmark: TX and SQLite on the same data, on the build tree's disk,
# figures side by side. Usage: bench/engine.sh BUILD_DIR
set -eu
build=${1:?usage: bench/engine.sh BUILD_DIR}
work="$build/bench-data/engine"
mkdir -p "$work"
bench="$build/bin/engine_bench"
"$bench" tx "$work" > "$work/tx.txt"
"$bench" sqlite "$work" > "$work/sqlite.txt"
value() { sed -n "s/^$2 //p" "$work/$1.txt"; }
printf '%-32s %10s %10s %14s\n' "" "TX (s)" "SQLite (s)" "TX speed-up"
for figure in insert lookup scan; do
  tx=$(value tx $figure)
  sq=$(value sqlite $figure)
  case $figure in
    insert) label="(a) 100,000 inserts, 3 keys";;
    lookup) label="(b) 100,000 lookups, warm";;
    scan) label="(c) scan of index 2";;
  esac
  awk -v l="$label" -v t="$tx" -v s="$sq" 'BEGIN { printf "%-32s %10.3f %10.3f %13.2fx\n", l, t, s, s / t }'
done
echo "TX page buffer: $(value tx slots) slots ($(value tx buffer_kb) KB), hit rate in (b): $(value tx hit_rate)"
echo "peak memory: TX $(value tx peak_kb) KB, SQLite $(value sqlite peak_kb) KB"
