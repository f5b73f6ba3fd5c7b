#!/usr/bin/env bash
# Runs `npm ci` in each Node project of the repository whose installed modules are missing or
# older than its lock file.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/ensure-node.sh
for dir in web e2e; do
  [ -f "$dir/package-lock.json" ] || continue
  marker="$dir/node_modules/.package-lock.json"
  if [ ! -f "$marker" ] || [ "$dir/package-lock.json" -nt "$marker" ]; then
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
  fi
done
