#!/usr/bin/env bash
# Runs test suites against a built tree: `scripts/test.sh BUILD [SUITE...]`, every suite when
# none is named. Each suite is a function below, listed in `suites`.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
shift || true

# Everything runs against a throw-away Secret Service (the credential tests and every
# wrenmoor-serve the suites start need one). Its temporary HOME must not hide the browsers.
if [ -z "${WRENMOOR_TEST_SECRET_SERVICE:-}" ]; then
  export PLAYWRIGHT_BROWSERS_PATH="${PLAYWRIGHT_BROWSERS_PATH:-$HOME/.cache/ms-playwright}"
  exec scripts/with-secret-service.sh env WRENMOOR_TEST_SECRET_SERVICE=1 "$0" "$build" "$@"
fi
source scripts/ensure-node.sh
export WRENMOOR_SERVE="$build/wrenmoor-serve"

suites=(host window web e2e)

suite_host() {
  ctest --test-dir "$build" --output-on-failure -j 2
}

suite_window() {
  WRENMOOR_WINDOW="$build/wrenmoor" WRENMOOR_DROP_FILE="$build/tests/drop_file" \
    timeout 600 scripts/with-xvfb.sh 1600x1000x24 node --test tests/window/*.test.mjs
}

suite_web() {
  (cd web && npx tsc --noEmit -p . && npm run lint && npx vitest run)
}

suite_e2e() {
  (cd e2e && npx playwright test)
}

for suite in "${@:-${suites[@]}}"; do
  if ! declare -F "suite_$suite" >/dev/null; then
    echo "unknown suite $suite (suites: ${suites[*]})" >&2
    exit 2
  fi
  echo "== $suite tests"
  "suite_$suite"
done
