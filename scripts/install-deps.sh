#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need; does nothing when they are all present.
# `install-deps.sh windows` installs what the Windows build under Wine needs instead.
set -euo pipefail

packages=(
  build-essential cmake pkgconf clang-format
  libfmt-dev libsqlite3-dev libbrotli-dev brotli libcurl4-openssl-dev libssl-dev nlohmann-json3-dev
  ca-certificates
  libsecret-1-dev libwebkit2gtk-4.1-dev libcpp-httplib-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  chromium xvfb xauth x11-utils webkit2gtk-driver libxtst-dev
  gnome-keyring dbus fonts-noto-cjk desktop-file-utils
  lintian appstream curl
  clang-19 libclang-rt-19-dev
)

if [ "${1:-}" = windows ]; then
  # MinGW-w64 (posix threads), Wine to run the tests, and what scripts/fetch-windows-sources.sh
  # needs to unpack Debian's sources and make the SQLite amalgamation; NSIS for the installer.
  packages=(
    g++-mingw-w64-x86-64-posix wine64 dpkg-dev tcl make gcc debian-archive-keyring openssl nsis
  )
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
