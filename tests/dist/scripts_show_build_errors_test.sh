#!/usr/bin/env bash
# demo.sh and test.sh keep a build quiet while it goes well and show its
# whole log when it fails. Run on a scratch copy of the source tree: first
# the demo as it is, then the demo with its configure step failing over the
# build folder it left, then both scripts with a syntax error planted in
# every source file of the tools.
#   scripts_show_build_errors_test.sh SOURCE_DIR
. "$(dirname "${BASH_SOURCE[0]}")/prologue.sh"
src=$1
copy=$work/src
mkdir "$copy"
tar -C "$src" --exclude=./.git --exclude='./build*' --exclude=./out -cf - . | tar -C "$copy" -xf -

# All is well: a one-line note about the build, then the demo's own lines.
if (cd "$copy" && ./demo.sh) </dev/null >"$work/ok.out" 2>"$work/ok.err"; then
  [ "$(head -n 1 "$work/ok.out")" = "Building kvtgen and kvtview in build/demo ..." ] ||
    bad "demo.sh does not start with its note: $(head -n 1 "$work/ok.out")"
  ! grep -Eq '^\[[0-9]+/[0-9]+\]|^-- |Building CXX' "$work/ok.out" "$work/ok.err" ||
    bad "demo.sh shows build output although the build went well:"$'\n'"$(cat "$work/ok.out" "$work/ok.err")"
  [ ! -s "$work/ok.err" ] || bad "demo.sh wrote to stderr: $(cat "$work/ok.err")"
else
  bad "demo.sh failed on the clean copy:"$'\n'"$(cat "$work/ok.out" "$work/ok.err")"
fi

# A configure step that fails over the build folder the clean run left
# behind, as a missing package would, with no build file changed: the
# build must not go on with the old configuration. A cmake in front on
# PATH fails every configure and passes every other call on.
mkdir "$work/bin"
cat >"$work/bin/cmake" <<EOF
#!/bin/sh
[ "\$1" = -S ] && { echo "kvt planted configure error" >&2; exit 1; }
exec $(command -v cmake) "\$@"
EOF
chmod +x "$work/bin/cmake"
status=0
(cd "$copy" && PATH=$work/bin:$PATH ./demo.sh) </dev/null >"$work/out" 2>&1 || status=$?
[ "$status" -ne 0 ] || bad "demo.sh succeeded although configuring failed"
grep -q "kvt planted configure error" "$work/out" ||
  bad "demo.sh does not show the configure error:"$'\n'"$(cat "$work/out")"
! grep -q "kvtgen sample" "$work/out" || bad "demo.sh went on after configuring failed"

planted='int kvt_planted_syntax_error = ;'
sources=$(find "$copy/common" "$copy/viewer" "$copy/maker" -name '*.cpp')
[ -n "$sources" ] || bad "no sources found to plant the error in"
for f in $sources; do echo "$planted" >>"$f"; done
for script in demo.sh test.sh; do
  status=0
  (cd "$copy" && "./$script") </dev/null >"$work/out" 2>&1 || status=$?
  [ "$status" -ne 0 ] || bad "$script succeeded with a syntax error in the sources"
  grep -q "error: expected primary-expression" "$work/out" || grep -q "kvt_planted_syntax_error" "$work/out" ||
    bad "$script does not show the compiler's error:"$'\n'"$(cat "$work/out")"
  grep -q "this step failed" "$work/out" || bad "$script does not say which step failed"
done

finish "demo.sh and test.sh: quiet builds, whole log on failure"
