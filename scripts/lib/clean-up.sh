# shellcheck shell=bash
# Sourced by the scripts that start services for the tests: ending what they started and removing
# its folders afterwards. A folder is removed only once everything that writes in it has exited,
# and one that still cannot be removed is reported, not treated as a failure.

# Whether any process of process group $1 is still running (a zombie has ended).
group_running() {
  ps -eo pgid=,stat= | awk -v group="$1" '$1 == group && $2 !~ /^Z/ { found = 1 } END { exit !found }'
}

# Ends every process of process group $1: SIGTERM, SIGKILL to those left after 10 s; returns once
# all have exited.
stop_group() {
  local group=$1 signal wait_steps
  for signal in TERM KILL; do
    kill "-$signal" -- "-$group" 2>/dev/null || return 0
    wait_steps=$([ "$signal" = TERM ] && echo 200 || echo 100)
    while ((wait_steps-- > 0)); do
      group_running "$group" || return 0
      sleep 0.05
    done
  done
  echo "warning: processes of group $group did not end; going on without them" >&2
}

# Removes folder $1 and everything in it, trying again for a while; warns when it cannot.
remove_folder() {
  local error
  for _ in 1 2 3 4 5; do
    error=$(rm -rf -- "$1" 2>&1) && return 0
    sleep 0.2
  done
  echo "warning: could not remove $1: $error" >&2
}

# Ends child process $1 of this shell (SIGTERM) and waits until it has exited.
stop_child() {
  kill -TERM "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

# Runs command $1 when the script ends, however it ends: on its own, on an error, or on HUP, INT
# or TERM (bash skips the EXIT trap when a signal ends the script). Those signals are ignored
# while it runs: a stop that ends the script and then the rest of its processes would otherwise
# cut its clean-up short.
on_exit() {
  # shellcheck disable=SC2064  # the command is named now, run later
  trap "trap '' HUP INT TERM; $1" EXIT
  trap 'exit 129' HUP
  trap 'exit 130' INT
  trap 'exit 143' TERM
}
