# What every check in this folder starts with, sourced before anything else
# it does: strict bash; bad, which reports a failure and lets the check go
# on to report the others; a scratch folder, $work, removed however the
# check ends; and finish, its last line, which prints what was checked
# where nothing failed and ends with 1 where anything did.
set -euo pipefail
fail=0
bad() { echo "FAIL: $*" >&2; fail=1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
finish() { # finish WHAT-HELD
  [ $fail -ne 0 ] || echo "$1"
  exit $fail
}
