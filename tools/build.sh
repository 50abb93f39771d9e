#!/usr/bin/env bash
# build.sh BUILD_DIR JOBS [CMAKE_FLAG...] [-- TARGET...]: configures and builds with the build
# tool's progress lines kept in BUILD_DIR/build.log. Shown: the compiler's and linker's own lines
# (warnings, errors) and a one-line summary; on a failure with no such line, the log's tail.
set -uo pipefail
build=$1 jobs=$2
shift 2
flags=() targets=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do flags+=("$1"); shift; done
[ $# -gt 0 ] && shift
for target in "$@"; do targets+=(--target "$target"); done

mkdir -p "$build"
log="$build/build.log"
# The outer make's job server means nothing to the build tool that cmake starts.
unset MAKEFLAGS MFLAGS MAKELEVEL
start=$SECONDS

# Progress and bookkeeping lines of cmake and make; everything else is worth reading.
quiet() {
  grep -v -E '^\[ *[0-9]+%\]|^g?make(\[[0-9]+\])?: (Entering|Leaving) directory|^-- |^Consolidate compiler generated dependencies|^Scanning dependencies|^Built target|^$' "$log"
}

fail() {
  quiet || tail -n 40 "$log"
  echo "$1 FAILED in $build (full log: $log)"
  exit 1
}

cmake -S . -B "$build" "${flags[@]}" >"$log" 2>&1 || fail "configure"
cmake --build "$build" -j "$jobs" "${targets[@]}" >>"$log" 2>&1 || fail "build"
quiet
programs=$(cd "$build/bin" 2>/dev/null && ls | tr '\n' ' ')
echo "built in $((SECONDS - start)) s: ${programs:+$build/bin: ${programs% } }(full log: $log)"
