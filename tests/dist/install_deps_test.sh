#!/usr/bin/env bash
# tools/install-deps.sh with one package missing: run by a user it names the
# package and stops with status 1, installing nothing; run by root it hands
# just that package to apt-get. With an architecture of the cross check
# unknown to dpkg: a user is told how to add it, root adds just that one and
# updates apt's lists. Stand-ins on PATH for dpkg-query, dpkg, id and apt-get
# play the machine, so the check changes nothing on this one.
#   install_deps_test.sh SOURCE_DIR
. "$(dirname "${BASH_SOURCE[0]}")/prologue.sh"
src=$1
mkdir "$work/bin"
cat >"$work/bin/dpkg-query" <<'STUB'
#!/bin/sh
# Every package is installed but $KVT_TEST_MISSING (all of them where "*").
for last; do :; done
[ "$last" = "$KVT_TEST_MISSING" ] || [ "$KVT_TEST_MISSING" = "*" ] && exit 1
printf 'install ok installed'
STUB
cat >"$work/bin/dpkg" <<STUB
#!/bin/sh
# The architectures dpkg knows: \$KVT_TEST_ARCHITECTURES.
case \$1 in
  --print-foreign-architectures) printf '%s\n' \$KVT_TEST_ARCHITECTURES ;;
  *) echo "\$*" >>"$work/dpkg.log" ;;
esac
STUB
cat >"$work/bin/apt-get" <<STUB
#!/bin/sh
echo "\$*" >>"$work/apt.log"
STUB
printf '#!/bin/sh\necho "$KVT_TEST_UID"\n' >"$work/bin/id"
chmod +x "$work/bin"/*
deps() { # deps UID MISSING-PACKAGE KNOWN-ARCHITECTURES
  rm -f "$work/apt.log" "$work/dpkg.log"
  PATH=$work/bin:$PATH KVT_TEST_UID=$1 KVT_TEST_MISSING=$2 KVT_TEST_ARCHITECTURES=$3 \
    "$src/tools/install-deps.sh" test >"$work/out" 2>&1
}
log() { cat "$work/$1.log" 2>/dev/null || true; }

status=0
deps 1000 tmux "s390x armhf" || status=$?
[ "$status" -eq 1 ] || bad "as a user with tmux missing: status $status"
grep -q '^Missing Debian packages: tmux$' "$work/out" || bad "as a user, tmux is not named:"$'\n'"$(cat "$work/out")"
grep -q 'sudo apt-get install tmux$' "$work/out" || bad "as a user, no install command is shown"
! grep -q 'architecture' "$work/out" || bad "as a user, a known architecture is named:"$'\n'"$(cat "$work/out")"
[ ! -e "$work/apt.log" ] || bad "as a user, apt-get was run: $(log apt)"

status=0
deps 0 tmux "s390x armhf" || status=$?
[ "$status" -eq 0 ] || bad "as root: status $status:"$'\n'"$(cat "$work/out")"
grep -Eq '^-o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends tmux$' "$work/apt.log" 2>/dev/null ||
  bad "as root, apt-get was not asked for tmux alone:"$'\n'"$(log apt)"
[ ! -e "$work/dpkg.log" ] || bad "as root, dpkg was asked for known architectures: $(log dpkg)"

# Nothing installed: each package is named once, however many steps need it.
status=0
deps 1000 '*' "s390x armhf" || status=$?
named=$(sed -n 's/^Missing Debian packages: //p' "$work/out" | tr ' ' '\n')
[ "$status" -eq 1 ] && [ -n "$named" ] || bad "as a user with nothing installed: status $status:"$'\n'"$(cat "$work/out")"
twice=$(sort <<<"$named" | uniq -d | tr '\n' ' ')
[ -z "$twice" ] || bad "as a user with nothing installed, named twice: $twice"

status=0
deps 1000 none "s390x" || status=$?
[ "$status" -eq 1 ] || bad "as a user with armhf unknown: status $status"
grep -q '^Architectures dpkg does not know: armhf$' "$work/out" || bad "as a user, armhf is not named:"$'\n'"$(cat "$work/out")"
grep -q 'sudo dpkg --add-architecture armhf && sudo apt-get update$' "$work/out" ||
  bad "as a user, no command adds armhf:"$'\n'"$(cat "$work/out")"
[ ! -e "$work/apt.log" ] && [ ! -e "$work/dpkg.log" ] || bad "as a user, apt-get or dpkg was run: $(log apt) $(log dpkg)"

status=0
deps 0 none "s390x" || status=$?
[ "$status" -eq 0 ] || bad "as root with armhf unknown: status $status:"$'\n'"$(cat "$work/out")"
[ "$(log dpkg)" = "--add-architecture armhf" ] || bad "as root, dpkg was not asked to add armhf alone: $(log dpkg)"
[ "$(log apt)" = "-o DPkg::Lock::Timeout=600 update -qq" ] ||
  bad "as root, apt-get did not just update its lists:"$'\n'"$(log apt)"

finish "install-deps.sh: a user is told what is missing, root gets it installed"
