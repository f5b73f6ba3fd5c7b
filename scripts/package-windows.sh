#!/usr/bin/env bash
# Builds the host for Windows with MinGW-w64 and, from that build, the installer
# BUILD/Wrenmoor-Setup-<version>.exe with NSIS: `scripts/package-windows.sh [BUILD]` (default
# build-windows). JOBS sets the build's parallelism (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=$(realpath -m "${1:-build-windows}")

[ -f .windows-sources/VERSIONS ] || scripts/fetch-windows-sources.sh
source scripts/ensure-node.sh

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
[ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-posix.cmake" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "${launcher[@]}"
cmake --build "$build" -j "${JOBS:-$(nproc)}"

# The installer carries the programs without their debugging information (most of their size).
version=$(sed -n 's/^project(wrenmoor VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
programs="$build/installer-programs"
mkdir -p "$programs"
for program in wrenmoor wrenmoor-serve; do
  x86_64-w64-mingw32-strip -o "$programs/$program.exe" "$build/$program.exe"
done
makensis -V2 -DVERSION="$version" -DPROGRAMS="$programs" \
  -DOUTFILE="$build/Wrenmoor-Setup-$version.exe" packaging/windows/installer.nsi
echo "package-windows: $build/Wrenmoor-Setup-$version.exe"
