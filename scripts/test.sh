#!/usr/bin/env bash
# Runs every test suite against a built tree: host tests, window tests, page tests and browser
# tests.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
export WRENMOOR_SERVE="$build/wrenmoor-serve"

echo "== host tests"
ctest --test-dir "$build" --output-on-failure -j 2

echo "== window tests"
WRENMOOR_WINDOW="$build/wrenmoor" WRENMOOR_DROP_FILE="$build/tests/drop_file" \
  timeout 600 xvfb-run -a -s "-screen 0 1600x1000x24" node --test tests/window/

echo "== page tests"
(cd web && npx tsc --noEmit -p . && npx eslint . && npx vitest run)

echo "== browser tests"
(cd e2e && npx playwright test)
