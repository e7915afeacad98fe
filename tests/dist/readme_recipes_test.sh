#!/usr/bin/env bash
# Runs the README's recipes exactly as printed, with POSIX sh (dash), from
# a folder laid out like the README's build folder, and checks that they
# do what their comments say. The console font recipe must also be the one
# printed in kvtgen(1).
#   readme_recipes_test.sh SOURCE_DIR KVTGEN_DIR KVTVIEW_DIR SAMPLE_RAW_FONT
set -euo pipefail
src=$1 sample=$4
gen_dir=$(cd "$2" && pwd -P) view_dir=$(cd "$3" && pwd -P)
readme=$src/README.md
fail=0
bad() { echo "FAIL: $*" >&2; fail=1; }

# The Nth ```sh block after the line HEADING.
block() {
  awk -v heading="$1" -v want="$2" '
    $0 == heading && !fence { on = 1; next }
    /^```/ {
      if (!fence) { fence = 1; if (on && $0 == "```sh") { n++; inside = (n == want) } }
      else { fence = 0; if (inside) exit }
      next
    }
    on && !fence && /^##/ { exit }
    inside { print }' "$readme"
}
header() { od -An -tx1 -N8 "$1" | tr -s ' ' | sed 's/^ //'; }
size() { wc -c <"$1" | tr -d ' '; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The README's way to run the tools from the build folder: both programs
# must sit where it says, in one build folder.
path_recipe=$(block "## Install" 2)
grep -q '^PATH=' <<<"$path_recipe" || bad "no PATH= line in the second sh block of Install"
build=$(dirname "$gen_dir")
[ "$(dirname "$view_dir")" = "$build" ] || bad "kvtgen and kvtview are not in one build folder"
mkdir "$work/project" "$work/run"
ln -s "$build" "$work/project/build"
run() { # run RECIPE: the recipe in sh -e from $work/run, the PATH recipe in force
  printf '%s\n' "$1" >"$work/recipe.sh"
  (cd "$work/project" && sh -ec "$path_recipe"'
    cd "$1" && . "$2"' sh "$work/run" "$work/recipe.sh") </dev/null
}
found=$(cd "$work/project" && sh -ec "$path_recipe"'; command -v kvtgen; command -v kvtview') || true
[ "$found" = "$work/project/build/${gen_dir#"$build"/}/kvtgen"$'\n'"$work/project/build/${view_dir#"$build"/}/kvtview" ] ||
  bad "the PATH recipe finds: $found"

# Scripted use, one line at a time: first the starting values, then 8x16.
scripted=$(block "### Scripted use" 1)
[ "$(wc -l <<<"$scripted")" -eq 2 ] || bad "Scripted use should have two lines, has: $scripted"
cp "$sample" "$work/run/font.fnt"
raw_size=$(size "$sample")
run "$(sed -n 1p <<<"$scripted")" >"$work/out1" 2>&1 || bad "Scripted use line 1 failed: $(cat "$work/out1")"
[ "$(header "$work/run/font.fnt")" = "4b 56 54 00 08 08 5f 20" ] || bad "line 1 made header $(header "$work/run/font.fnt")"
[ "$(size "$work/run/font.fnt")" -eq $((16 + 95 * 8)) ] || bad "line 1 made $(size "$work/run/font.fnt") bytes from $raw_size"
run "$(sed -n 2p <<<"$scripted")" >"$work/out2" 2>&1 || bad "Scripted use line 2 failed: $(cat "$work/out2")"
[ "$(header "$work/run/font.fnt")" = "4b 56 54 00 08 10 5f 20" ] || bad "line 2 made header $(header "$work/run/font.fnt")"
[ "$(size "$work/run/font.fnt")" -eq $((16 + 95 * 16)) ] || bad "line 2 made $(size "$work/run/font.fnt") bytes"

# The console font recipe, as the README and kvtgen(1) print it.
psf=$(block "### A raw font from a Linux console font" 1)
grep -q 'kvtgen lat' <<<"$psf" || bad "no console font recipe found"
man_psf=$(mandoc -Tascii -Owidth=300 "$src/docs/kvtgen.1" | col -bx |
  sed -n '/^EXAMPLES/,/^SEE ALSO/p' | sed -n '/^ *zcat /,/^ *kvtview /p' | sed 's/^ *//')
[ "$man_psf" = "$psf" ] || bad "kvtgen(1) EXAMPLES and the README differ:"$'\n'"$(diff <(echo "$man_psf") <(echo "$psf"))"
if run "$psf" >"$work/psf.out" 2>&1; then
  grep -q '^ *36 04 02 10$' "$work/psf.out" || bad "od did not print 36 04 02 10: $(head -3 "$work/psf.out")"
  fnt=$work/run/lat.fnt
  [ "$(header "$fnt")" = "4b 56 54 00 08 10 00 00" ] || bad "lat.fnt header $(header "$fnt")"
  [ "$(size "$fnt")" -eq $((16 + 256 * 16)) ] || bad "lat.fnt is $(size "$fnt") bytes"
  # The glyphs are the console font's first 256, byte for byte.
  cmp -s <(tail -c +17 "$fnt") <(tail -c +5 "$work/run/lat.psf" | head -c 4096) ||
    bad "lat.fnt's glyphs are not the console font's"
else
  bad "the console font recipe failed:"$'\n'"$(cat "$work/psf.out")"
fi

[ $fail -eq 0 ] && echo "README recipes: all ran under sh and did what they say"
exit $fail
