#!/usr/bin/env bash
# Runs a command with a Secret Service of its own: a private D-Bus session bus and an unlocked
# gnome-keyring in a temporary home, so the credential store is real yet the user's keyring is
# never touched. Usage: scripts/with-secret-service.sh <command> [args...]
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: $0 <command> [args...]" >&2; exit 2; }
source "$(dirname "${BASH_SOURCE[0]}")/lib/clean-up.sh"

# The bus, the keyring and the command run in a session of their own (the keyring daemon leaves
# its parent, never its process group), so all of them have ended before the home is removed,
# however this script is ended.
home=""
session=""
clean_up() {
  [ -z "$session" ] || stop_group "$session"
  [ -z "$home" ] || remove_folder "$home"
}
on_exit clean_up

home=$(mktemp -d)
mkdir -p "$home/.config" "$home/.local/share" "$home/.cache" "$home/runtime"
chmod 700 "$home/runtime"

# No DISPLAY: with one and no reachable bus, libsecret waits on an unlock prompt nobody sees.
# The keyring password only unlocks this throw-away keyring; it must not be empty.
setsid env -u DISPLAY -u DBUS_SESSION_BUS_ADDRESS \
  HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
  XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/runtime" \
  dbus-run-session -- sh -c 'printf pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null && exec "$@"' sh "$@" <&0 &
session=$!
status=0
wait "$session" || status=$?
exit "$status"
