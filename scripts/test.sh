#!/usr/bin/env bash
# Runs every test suite against a built tree: host tests, window tests, page tests and browser
# tests.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")

# Everything runs against a throw-away Secret Service (the credential tests and every
# wrenmoor-serve the suites start need one). Its temporary HOME must not hide the browsers.
if [ -z "${WRENMOOR_TEST_SECRET_SERVICE:-}" ]; then
  export PLAYWRIGHT_BROWSERS_PATH="${PLAYWRIGHT_BROWSERS_PATH:-$HOME/.cache/ms-playwright}"
  exec scripts/with-secret-service.sh env WRENMOOR_TEST_SECRET_SERVICE=1 "$0" "$build"
fi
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
