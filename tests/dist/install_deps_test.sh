#!/usr/bin/env bash
# tools/install-deps.sh with one package missing: run by a user it names the
# package and stops with status 1, installing nothing; run by root it hands
# just that package to apt-get. Stand-ins on PATH for dpkg-query, id and
# apt-get play the machine, so the check changes nothing on this one.
#   install_deps_test.sh SOURCE_DIR
set -euo pipefail
src=$1
fail=0
bad() { echo "FAIL: $*" >&2; fail=1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
cat >"$work/bin/dpkg-query" <<'STUB'
#!/bin/sh
# Every package is installed but tmux.
for last; do :; done
[ "$last" = tmux ] && exit 1
printf 'install ok installed'
STUB
cat >"$work/bin/apt-get" <<STUB
#!/bin/sh
echo "\$*" >>"$work/apt.log"
STUB
printf '#!/bin/sh\necho "$KVT_TEST_UID"\n' >"$work/bin/id"
chmod +x "$work/bin"/*
deps() { PATH=$work/bin:$PATH KVT_TEST_UID=$1 "$src/tools/install-deps.sh" test; }

status=0
deps 1000 >"$work/out" 2>&1 || status=$?
[ "$status" -eq 1 ] || bad "as a user with tmux missing: status $status"
grep -q '^Missing Debian packages: tmux$' "$work/out" || bad "as a user, tmux is not named:"$'\n'"$(cat "$work/out")"
grep -q 'sudo apt-get install tmux$' "$work/out" || bad "as a user, no install command is shown"
[ ! -e "$work/apt.log" ] || bad "as a user, apt-get was run: $(cat "$work/apt.log")"

status=0
deps 0 >"$work/out" 2>&1 || status=$?
[ "$status" -eq 0 ] || bad "as root: status $status:"$'\n'"$(cat "$work/out")"
grep -Eq '^-o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends tmux$' "$work/apt.log" 2>/dev/null ||
  bad "as root, apt-get was not asked for tmux alone:"$'\n'"$(cat "$work/apt.log" 2>/dev/null)"

[ $fail -eq 0 ] && echo "install-deps.sh: a user is told what is missing, root gets it installed"
exit $fail
