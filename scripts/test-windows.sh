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

# A Wine prefix of the build's own: Credential Manager and the profile folders the tests use live
# there, never in the user's ~/.wine. Gecko and Mono are not wanted (no dialogs, no downloads).
export WINEPREFIX="$build/wine-prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
trap '"$wineserver" -k 2>/dev/null || true' EXIT
# Made once, before any test starts: test programs starting together on a prefix that does not
# exist yet race to create it.
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$build"
  timeout 300 "$wine" wineboot --init >"$build/wineboot.log" 2>&1 || true
  "$wineserver" -w
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "test-windows: Wine could not make its prefix $WINEPREFIX:" >&2
    cat "$build/wineboot.log" >&2
    exit 1
  fi
fi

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
trap 'stop_tls_fronts; "$wineserver" -k 2>/dev/null || true' EXIT

ctest --test-dir "$build" --output-on-failure -j 2 --repeat after-timeout:3
