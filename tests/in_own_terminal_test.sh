#!/usr/bin/env bash
# tools/in-own-terminal.py, the check that no test touches the terminal
# test.sh is typed in: a command that leaves its terminal alone passes with
# its own status; one that writes to it, changes its settings or reads what
# was typed there fails, saying which.
#   in_own_terminal_test.sh SOURCE_DIR
set -euo pipefail
check=$1/tools/in-own-terminal.py
fail=0
err=$(mktemp)
trap 'rm -f "$err"' EXIT
expect() { # expect STATUS REASON WHAT COMMAND...: REASON a pattern of its message, or ""
  local want=$1 reason=$2 what=$3 status=0
  shift 3
  timeout 60 "$check" "$@" >/dev/null 2>"$err" </dev/null || status=$?
  if [ "$status" -ne "$want" ] || { [ -n "$reason" ] && ! grep -q "$reason" "$err"; }; then
    echo "FAIL: $what: status $status (not $want):"$'\n'"$(cat "$err")" >&2
    fail=1
  fi
}
expect 0 "" "output to its standard output and error" sh -c 'echo out; echo err >&2'
expect 3 "" "its status" sh -c 'exit 3'
expect 1 "something wrote to the terminal" "a write to the terminal" sh -c 'printf x >/dev/tty'
expect 1 "something wrote to the terminal" "a program that draws and waits for a key" \
  sh -c 'printf "\033[?1049h" >/dev/tty; sleep 600'
expect 1 "settings changed" "a change of its settings" sh -c 'stty raw </dev/tty'
expect 1 "read the line typed ahead" "a read of the line typed there" sh -c 'read -r line </dev/tty'
expect 1 "read the line typed ahead" "a read from standard input" sh -c 'read -r line'
[ $fail -eq 0 ] && echo "in-own-terminal.py: passes a run that leaves its terminal alone, fails each way of touching it"
exit $fail
