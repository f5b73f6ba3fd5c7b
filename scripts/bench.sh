#!/usr/bin/env bash
# Prints the performance figures; they are measurements, not pass/fail checks.
set -euo pipefail
build=${1:-build}
for bench in "$build"/bench/*_bench; do
  echo "== $(basename "$bench")"
  "$bench" --benchmark_counters_tabular=true
done
