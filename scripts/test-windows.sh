#!/usr/bin/env bash
# Builds the host for Windows with MinGW-w64 and its installer (scripts/package-windows.sh), and
# runs its test programs, the installer and the installed app under Wine:
# `scripts/test-windows.sh [BUILD]` (default build-windows). Each test program is one ctest test
# with a time-out; Wine sometimes hangs as a process exits, so a program that timed out is run
# again (twice at most), and one that failed is never retried.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath -m "${1:-build-windows}")

source scripts/ensure-node.sh
source scripts/lib/clean-up.sh

# A Wine prefix of the build's own: Credential Manager and the profile folders the tests use live
# there, never in the user's ~/.wine. Gecko and Mono are not wanted (no dialogs, no downloads).
export WINEPREFIX="$build/wine-prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
# Ends the server of prefix $1 and waits until it has exited, with the programs it served.
stop_wine_server() {
  WINEPREFIX=$1 "$wineserver" -k 2>/dev/null || true
  WINEPREFIX=$1 "$wineserver" -w 2>/dev/null || true
}
# Each prefix has a server of its own; every one is ended when the script ends.
stop_wine() {
  stop_wine_server "$build/wine-prefix"
  stop_wine_server "$build/wine-prefix-journey"
}
on_exit stop_wine

# Makes the prefix $WINEPREFIX once, before anything runs in it: programs starting together on a
# prefix that does not exist yet race to create it.
make_prefix() {
  [ -f "$WINEPREFIX/system.reg" ] && return
  mkdir -p "$WINEPREFIX"
  timeout 300 "$wine" wineboot --init >"$WINEPREFIX.log" 2>&1 || true
  "$wineserver" -w
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "test-windows: Wine could not make its prefix $WINEPREFIX:" >&2
    cat "$WINEPREFIX.log" >&2
    exit 1
  fi
}
make_prefix

scripts/package-windows.sh "$build"

# HTTPS fronts for the WinHTTP certificate tests (openai_tls_tests), one with a certificate from
# a throw-away CA the tests trust, one self-signed.
source tests/windows/tls-fronts.sh
start_tls_fronts
on_exit 'stop_tls_fronts; stop_wine'

# One program at a time: Wine's single server answers every process's registry call, and the
# certificate test's first use of the Root store (Wine then imports the system's certificates)
# held the credential and serve tests past their time limits when they ran beside it.
ctest --test-dir "$build" --output-on-failure -j 1 --repeat after-timeout:3

# The page in Debian's Chromium, served by wrenmoor-serve.exe under Wine: the guided practice
# journey, from an empty installation (a prefix of its own) to the AI connection step.
export WINEPREFIX="$build/wine-prefix-journey"
stop_wine_server "$WINEPREFIX"
remove_folder "$WINEPREFIX"
make_prefix
serve_under_wine="$build/wrenmoor-serve-under-wine"
printf '#!/bin/sh\nexec "%s" "%s" "$@"\n' "$wine" "$build/wrenmoor-serve.exe" >"$serve_under_wine"
chmod +x "$serve_under_wine"
(cd e2e && WRENMOOR_SERVE="$serve_under_wine" npx playwright test guided-practice --workers=1)

# The installer and the installed app, with the stand-in browser: on a display of its own, which
# the app's hidden window needs, and in a network of its own, where the app's fixed port is free
# whatever else runs on the machine.
own_network=(unshare --net)
[ "$(id -u)" -eq 0 ] || own_network=(unshare --user --map-root-user --net)
"${own_network[@]}" sh -c 'ip link set lo up && exec scripts/with-xvfb.sh 1280x800x24 "$0" "$1"' \
  tests/windows/installed-app.sh "$build"
