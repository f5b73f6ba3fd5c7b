#!/usr/bin/env bash
# Checks the Debian package that `make package` built: lintian finds no errors, the AppStream
# metadata validates, `apt-get install ./…deb` installs it with its dependencies, the installed
# wrenmoor-serve answers a page request, and a purge then removes the program and leaves the
# owner's data. Everything apt installed for the test is purged again.
# Usage: scripts/test-package.sh [BUILD]   (as root, or with sudo)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/clean-up.sh
build=$(realpath "${1:-build}")
version=$(sed -n 's/^project(wrenmoor VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
deb="$build/wrenmoor_${version}_amd64.deb"
[ -f "$deb" ] || { echo "test-package: $deb is missing (make package)" >&2; exit 1; }
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
apt_get=($SUDO env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 -y -qq)

if dpkg-query -W -f='${Status}' wrenmoor 2>/dev/null | grep -q 'install ok installed'; then
  echo "test-package: wrenmoor is installed on this machine already; remove it first" >&2
  exit 1
fi

echo "== lintian"
lintian --fail-on error "$deb"

# What apt is about to install, so that exactly that is purged again.
installed=$(apt-get -s install "$deb" | sed -n 's/^Inst \([^ ]*\) .*/\1/p')
cleanup() {
  [ -z "${serve_pid:-}" ] || stop_child "$serve_pid"
  # shellcheck disable=SC2086  # one word per package
  "${apt_get[@]}" purge $installed >/dev/null || true
  [ -z "${home:-}" ] || remove_folder "$home"
}
on_exit cleanup
echo "== apt-get install ($(echo $installed))"
"${apt_get[@]}" install "$deb" >/dev/null

echo "== the installed files"
appstreamcli validate --no-net /usr/share/metainfo/local.wrenmoor.companyos.metainfo.xml
desktop-file-validate /usr/share/applications/local.wrenmoor.companyos.desktop
for program in /usr/bin/wrenmoor /usr/bin/wrenmoor-serve; do
  if ldd "$program" | grep 'not found'; then
    echo "test-package: $program lacks a library its package does not pull in" >&2
    exit 1
  fi
done

echo "== the installed wrenmoor-serve"
home=$(mktemp -d)
HOME=$home XDG_CONFIG_HOME= /usr/bin/wrenmoor-serve --port 0 >"$home/url" 2>"$home/stderr" &
serve_pid=$!
for _ in $(seq 100); do [ -s "$home/url" ] && break; sleep 0.1; done
url=$(head -n 1 "$home/url")
page=$(curl -sSf -H 'Accept: text/html' "$url")
grep -q '<div id="root">' <<<"$page" || { echo "test-package: not the page: $page" >&2; exit 1; }
kill "$serve_pid"
wait "$serve_pid"
serve_pid=""

echo "== apt-get purge"
# shellcheck disable=SC2086
"${apt_get[@]}" purge $installed >/dev/null
installed=""
[ ! -e /usr/bin/wrenmoor ] || { echo "test-package: the purge left /usr/bin/wrenmoor" >&2; exit 1; }
database="$home/.config/local.wrenmoor.companyos/wrenmoor_company.db"
[ -s "$database" ] || { echo "test-package: the purge took the owner's database" >&2; exit 1; }
echo "test-package: passed"
