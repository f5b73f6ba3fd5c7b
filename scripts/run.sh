#!/usr/bin/env bash
# Starts Wrenmoor: the desktop window when a display is available, otherwise the browser mode.
set -euo pipefail
build=${1:-build}

display_available() {
  [ -n "${WAYLAND_DISPLAY:-}" ] && return 0
  # A DISPLAY left over from another session names a server that no longer answers.
  [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1
}

if [ -x "$build/wrenmoor" ] && display_available; then
  exec "$build/wrenmoor"
fi
echo "No display found: starting the browser mode. Open the URL on the next line in a browser." >&2
exec "$build/wrenmoor-serve"
