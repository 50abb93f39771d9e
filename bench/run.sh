#!/bin/sh
# Runs every benchmark of the project on the build tree's disk. Usage: bench/run.sh BUILD_DIR
set -eu
build=${1:?usage: bench/run.sh BUILD_DIR}
"$(dirname "$0")/engine.sh" "$build"
"$(dirname "$0")/contention.sh" "$build"
"$(dirname "$0")/postdl.sh" "$build"
"$(dirname "$0")/postul.sh" "$build"
"$(dirname "$0")/upload.sh" "$build"
"$(dirname "$0")/startup.sh" "$build"
