#!/usr/bin/env bash
# Builds the host for Windows with MinGW-w64 and runs its test programs under Wine:
# `scripts/test-windows.sh [BUILD]` (default build-windows). Each test program is one ctest test
# with a time-out; Wine sometimes hangs as a process exits, so a program that timed out is run
# again (twice at most), and one that failed is never retried.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=$(realpath -m "${1:-build-windows}")

[ -f .windows-sources/VERSIONS ] || scripts/fetch-windows-sources.sh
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
trap stop_wine EXIT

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

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
[ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-posix.cmake" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "${launcher[@]}"
cmake --build "$build" -j "$(nproc)"

# HTTPS fronts for the WinHTTP certificate tests (openai_tls_tests), one with a certificate from
# a throw-away CA the tests trust, one self-signed.
source tests/windows/tls-fronts.sh
start_tls_fronts
trap 'stop_tls_fronts; stop_wine' EXIT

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
