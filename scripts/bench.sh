#!/usr/bin/env bash
# Prints the performance figures; they are measurements, not pass/fail checks. The window bench
# needs an X server and the credential store, so the whole run gets a throw-away Secret Service
# and Xvfb, as the tests do.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
if [ -z "${WRENMOOR_BENCH_ENV:-}" ]; then
  export PLAYWRIGHT_BROWSERS_PATH="${PLAYWRIGHT_BROWSERS_PATH:-$HOME/.cache/ms-playwright}"
  exec scripts/with-secret-service.sh env WRENMOOR_BENCH_ENV=1 \
    scripts/with-xvfb.sh 1600x1000x24 "$0" "$build"
fi
source scripts/ensure-node.sh

for bench in "$build"/bench/*_bench; do
  echo "== $(basename "$bench")"
  "$bench" --benchmark_counters_tabular=true
done
echo "== page census"
(cd e2e && npx playwright test -c census.config.ts --reporter=line)
echo "== window_batch_bench"
node bench/window_batch_bench.mjs "$build"

# Size of what gets installed, and how much of it the shipped fonts take; the start-up script
# the page loads first (the entry module, gzip) is kept under 250 KB.
echo "== install size"
stripped=$(mktemp)
strip -o "$stripped" "$build/wrenmoor"
binary_bytes=$(stat -c %s "$stripped")
rm -f "$stripped"
font_bytes=$(find web/dist -name '*.woff2' -printf '%s\n' | awk '{ total += $1 } END { print total + 0 }')
entry=$(grep -o 'src="/assets/[^"]*\.js"' web/dist/index.html | head -n 1 | sed 's/^src="\/\(.*\)"$/\1/')
entry_gzip=$(gzip -9 -c "web/dist/$entry" | wc -c)
awk -v b="$binary_bytes" -v f="$font_bytes" -v e="$entry_gzip" 'BEGIN {
  printf "wrenmoor (stripped)     %8.1f MB\n", b / 1048576
  printf "shipped fonts (woff2)   %8.1f MB  (%.0f%% of the executable)\n", f / 1048576, 100 * f / b
  printf "initial JavaScript      %8.1f KB gzip (limit 250)\n", e / 1024
}'

# The task engine against the same database work done directly on SQLite (a page-side bench:
# bundled for node, it starts its own hosts).
echo "== engine_run"
bundle_dir=$(mktemp -d)
trap 'rm -rf "$bundle_dir"' EXIT
(cd web && node_modules/.bin/rolldown ../bench/engine_run.ts --platform node --format esm \
  --file "$bundle_dir/engine_run.mjs" >/dev/null)
WRENMOOR_SERVE="$(realpath "$build")/wrenmoor-serve" \
  node "$bundle_dir/engine_run.mjs" "$(realpath "$build")/bench/engine_replay"
