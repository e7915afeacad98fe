#!/bin/sh
# Runs a script test away from the user's terminal, as the test programs'
# own main does (no_terminal.h): standard input from /dev/null and, where
# the test has a controlling terminal, a session of its own, which has
# none, so that nothing it starts can find that terminal.
#   without_terminal.sh COMMAND [ARG...]
exec </dev/null
if (: </dev/tty) 2>/dev/null; then
  command -v setsid >/dev/null || { echo "${0##*/}: setsid is missing (util-linux)" >&2; exit 1; }
  exec setsid --wait "$@"
fi
exec "$@"
