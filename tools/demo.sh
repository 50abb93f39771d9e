#!/usr/bin/env bash
# Lays out a small sample board in a temporary directory and runs the programs on it.
set -euo pipefail
bin=${1:-build/bin}
echo "TX demo: nothing to run yet (binaries in $bin)."
