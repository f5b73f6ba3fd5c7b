#!/usr/bin/env bash
# Runs each libFuzzer harness of a fuzz build for SECONDS: `scripts/fuzz.sh BUILD SECONDS`. The
# committed seeds under fuzz/corpus/<harness>/ (reproducers of past crashes among them) are read,
# never written; what the fuzzer adds goes to BUILD/fuzz/corpus/<harness>/. Prints one line per
# harness and fails when any found a crash, whose input is left in BUILD/fuzz/crashes/.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build-fuzz}")
seconds=${2:-60}
failed=0
for seeds in fuzz/corpus/*/; do
  harness=$(basename "$seeds")
  work="$build/fuzz/corpus/$harness"
  crashes="$build/fuzz/crashes"
  mkdir -p "$work" "$crashes"
  log="$build/fuzz/$harness.log"
  status=0
  "$build/fuzz/$harness" -max_total_time="$seconds" -print_final_stats=1 -timeout=30 \
    -artifact_prefix="$crashes/$harness-" "$work" "$seeds" >"$log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  coverage=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 | cut -d' ' -f2)
  found=$(grep -c '^artifact_prefix=\|Test unit written to' "$log" || true)
  if [ "$status" -ne 0 ]; then
    failed=1
    found=$((found > 0 ? found : 1))
  fi
  printf '%-20s %10s executions, coverage %6s, crashes %s\n' "$harness" "${runs:-0}" \
    "${coverage:-?}" "$found"
  [ "$status" -eq 0 ] || grep -m 5 'Test unit written to\|ERROR\|property failed' "$log" || true
done
exit "$failed"
