#!/usr/bin/env bash
# Runs every test suite against a built tree: host tests, page tests and browser tests.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
export WRENMOOR_SERVE="$build/wrenmoor-serve"

echo "== host tests"
ctest --test-dir "$build" --output-on-failure -j 2

echo "== page tests"
(cd web && npx tsc --noEmit -p . && npx eslint . && npx vitest run)

echo "== browser tests"
(cd e2e && npx playwright test)
