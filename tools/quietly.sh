# Sourced by demo.sh and test.sh. Runs one step with its output kept in a
# log: nothing shows while it goes well, the whole log when it fails.
#   quietly LOG COMMAND [ARG...]
# COMMAND runs where set -e does not act, so a function given as COMMAND
# must join its steps with && itself.
quietly() {
  local log=$1 status=0
  shift
  mkdir -p "$(dirname "$log")"
  "$@" >"$log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    cat "$log" >&2
    echo "${0##*/}: this step failed (exit status $status); its log is $log" >&2
  fi
  return "$status"
}
