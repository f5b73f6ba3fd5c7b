#!/usr/bin/env bash
# Runs a command with an X server of its own: Xvfb on a free display, open only to this run's
# cookie. The server has exited before its files are removed, and a clean-up that cannot remove
# them warns instead of failing the run. Usage: scripts/with-xvfb.sh WxHxDEPTH <command> [args...]
set -euo pipefail
[ $# -gt 1 ] || { echo "usage: $0 WxHxDEPTH <command> [args...]" >&2; exit 2; }
source "$(dirname "${BASH_SOURCE[0]}")/lib/clean-up.sh"
screen=$1
shift

dir=""
server=""
command=""
clean_up() {
  local pid
  for pid in $command $server; do stop_child "$pid"; done
  [ -z "$dir" ] || remove_folder "$dir"
}
on_exit clean_up

dir=$(mktemp -d)

export XAUTHORITY="$dir/Xauthority"
cookie=$(mcookie)
touch "$XAUTHORITY"
# The server takes every cookie in its file, whatever display the entry names.
xauth -q add :0 . "$cookie"
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -auth "$XAUTHORITY" 3>"$dir/display" \
  >"$dir/log" 2>&1 &
server=$!
for _ in $(seq 200); do
  [ -s "$dir/display" ] && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.05
done
if [ ! -s "$dir/display" ]; then
  echo "with-xvfb: Xvfb did not start:" >&2
  cat "$dir/log" >&2
  exit 1
fi
DISPLAY=":$(<"$dir/display")"
export DISPLAY
xauth -q add "$DISPLAY" . "$cookie"

"$@" <&0 &
command=$!
status=0
wait "$command" || status=$?
command=""
exit "$status"
