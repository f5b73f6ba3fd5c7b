#!/usr/bin/env bash
# Brings the third-party sources the Windows build compiles itself, from Debian's source packages
# with Debian's patches (security fixes among them) applied: the SQLite amalgamation, the Brotli
# decoder, the full cpp-httplib header and GoogleTest. nlohmann-json and fmt (header-only, with
# FMT_HEADER_ONLY) are copied from the installed headers into include/, so the cross build never
# puts the Linux system's include folder on its path.
#
# apt runs on private lists under the destination folder: the system's sources, lists and
# configuration are never changed. Run again to pick up newer security releases.
#
# Usage: scripts/fetch-windows-sources.sh [DEST]   (default: .windows-sources in the checkout)
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
dest="$(realpath -m "${1:-$root/.windows-sources}")"
apt_dir="$dest/apt"
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
# The newest version across stable, stable-updates and the security archive is the only one taken,
# so security releases are used as soon as they exist; an older, unpatched one is never a fallback.
required=(sqlite3 cpp-httplib googletest)
# Without a patched Brotli the Windows asset table is stored uncompressed.
optional=(brotli)

for tool in apt-get apt-cache dpkg-source tclsh make cc; do
  command -v "$tool" >/dev/null || { echo "fetch-windows-sources: $tool is missing (apt-get install dpkg-dev tcl make gcc)" >&2; exit 1; }
done
[[ -r $keyring ]] || { echo "fetch-windows-sources: $keyring is missing (debian-archive-keyring)" >&2; exit 1; }

mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/sources.list.d" \
  "$apt_dir/preferences.d"
cat >"$apt_dir/sources.list" <<LIST
deb-src [signed-by=$keyring] http://deb.debian.org/debian bookworm main
deb-src [signed-by=$keyring] http://deb.debian.org/debian bookworm-updates main
deb-src [signed-by=$keyring] http://deb.debian.org/debian-security bookworm-security main
LIST
apt_private=(
  -o "Dir::Etc::SourceList=$apt_dir/sources.list"
  -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
  -o "Dir::Etc::PreferencesParts=$apt_dir/preferences.d"
  -o "Dir::State::Lists=$apt_dir/lists"
  -o "Dir::Cache=$apt_dir/cache"
  -o "Dir::State::status=/dev/null"
  -o "APT::Sandbox::User=root"
  -o "Debug::NoLocking=1"
)

apt-get "${apt_private[@]}" -qq update

work="$dest/work"
rm -rf "$work"
mkdir -p "$work"
versions="$work/VERSIONS"

# Unpacks the newest source of $1 into $work (Debian's patches applied) and prints its folder.
fetch() {
  local package=$1 version
  version="$(apt-cache "${apt_private[@]}" showsrc "$package" |
    awk '/^Version:/ { print $2 }' | sort -V | tail -n 1)"
  if [[ -z $version ]]; then
    echo "fetch-windows-sources: no source package $package" >&2
    return 1
  fi
  if ! (cd "$work" && apt-get "${apt_private[@]}" -qq source "$package=$version" >/dev/null); then
    echo "fetch-windows-sources: $package $version could not be fetched" >&2
    return 1
  fi
  echo "$package $version" >>"$versions"
  local upstream=${version#*:}
  upstream=${upstream%-*}
  echo "$work/$package-$upstream"
}

for package in "${required[@]}"; do
  folder="$(fetch "$package")" || exit 1
  case $package in
    sqlite3)
      # The amalgamation is generated from the patched tree, as Debian's own build does.
      mkdir -p "$work/sqlite-build" "$work/out/sqlite"
      (cd "$work/sqlite-build" && "$folder/configure" --disable-tcl -q >/dev/null &&
        make -s sqlite3.c >/dev/null)
      cp "$work/sqlite-build/sqlite3.c" "$work/sqlite-build/sqlite3.h" \
        "$folder/src/sqlite3ext.h" "$work/out/sqlite/"
      ;;
    cpp-httplib)
      mkdir -p "$work/out/httplib"
      cp "$folder/httplib.h" "$work/out/httplib/"
      ;;
    googletest)
      cp -r "$folder" "$work/out/googletest"
      rm -rf "$work/out/googletest/debian" "$work/out/googletest/.pc"
      ;;
  esac
done

for package in "${optional[@]}"; do
  if folder="$(fetch "$package")"; then
    mkdir -p "$work/out/brotli"
    cp -r "$folder/c/common" "$folder/c/dec" "$folder/c/include" "$folder/LICENSE" \
      "$work/out/brotli/"
  else
    echo "fetch-windows-sources: building for Windows without $package" >&2
    echo "$package unavailable" >>"$versions"
  fi
done

for header in nlohmann fmt; do
  [[ -d /usr/include/$header ]] || { echo "fetch-windows-sources: /usr/include/$header is missing" >&2; exit 1; }
  mkdir -p "$work/out/include"
  cp -r "/usr/include/$header" "$work/out/include/"
done

# Only a complete fetch replaces the previous one.
rm -rf "$dest/sqlite" "$dest/httplib" "$dest/googletest" "$dest/brotli" "$dest/include"
mv "$work/out/"* "$dest/"
mv "$versions" "$dest/VERSIONS"
rm -rf "$work"
cat "$dest/VERSIONS"
