#!/usr/bin/env bash
# Starts Wrenmoor: the desktop window when a display is available, otherwise the browser mode.
set -euo pipefail
build=${1:-build}
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x "$build/wrenmoor" ]; then
  exec "$build/wrenmoor"
fi
echo "No display found: starting the browser mode. Open the URL on the next line in a browser." >&2
exec "$build/wrenmoor-serve"
