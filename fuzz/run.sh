#!/usr/bin/env bash
# run.sh BUILD_DIR SECONDS [TARGET...]: runs each fuzz target (all by default) for SECONDS,
# starting from its committed seeds and past findings (fuzz/findings, which the tests replay
# too), and prints one line per target: executions, corpus size, findings. A finding (crash,
# sanitizer report, leak, hang, broken invariant) is kept under BUILD_DIR/fuzz/findings/ and ends
# the run with status 1 after the fuzzer's own report.
set -uo pipefail
build=$(cd "$1" && pwd) seconds=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=($(cd "$here/corpus" && ls))
findings="$build/fuzz/findings"
mkdir -p "$findings"
failed=0 passed=0
for target in "${targets[@]}"; do
  program="$build/fuzz/fuzz_$target"
  work="$build/fuzz/corpus/$target"
  log="$build/fuzz/$target.log"
  mkdir -p "$work"
  # A hang is an input that takes 10 s; the database targets write files, so their inputs stay
  # near the size of the seeds.
  "$program" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=20000 \
    -print_final_stats=1 -artifact_prefix="$findings/$target-" \
    "$work" "$here/corpus/$target" $( [ -d "$here/findings/$target" ] && echo "$here/findings/$target") \
    >"$log" 2>&1
  status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  files=$(ls "$work" | wc -l)
  if [ $status -eq 0 ]; then
    echo "fuzz $target: ${runs:-?} executions in $seconds s, corpus $files inputs, no finding"
    passed=$((passed + 1))
  else
    tail -n 60 "$log"
    echo "fuzz $target: FINDING after ${runs:-?} executions (status $status; log $log; input in $findings)"
    failed=$((failed + 1))
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ $failed -eq 0 ]
