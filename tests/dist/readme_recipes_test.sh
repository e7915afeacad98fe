#!/usr/bin/env bash
# Runs the recipes of the README and of the docs/ pages it links exactly as
# printed, with POSIX sh (dash), from a folder laid out like the README's
# build folder, and checks that they do what their comments say. The
# console font recipe must also be the one printed in kvtgen(1), and every
# link between the README and the pages must lead somewhere.
#   readme_recipes_test.sh SOURCE_DIR KVTGEN_DIR KVTVIEW_DIR SAMPLE_RAW_FONT KVTCONV_DIR
. "$(dirname "${BASH_SOURCE[0]}")/prologue.sh"
src=$1 sample=$4
gen_dir=$(cd "$2" && pwd -P) view_dir=$(cd "$3" && pwd -P) conv_dir=$(cd "$5" && pwd -P)
readme=$src/README.md docs=$src/docs

# The Nth ```sh block of FILE after the line HEADING, before the next heading.
block() {
  awk -v heading="$2" -v want="$3" '
    $0 == heading && !fence { on = 1; next }
    /^```/ {
      if (!fence) { fence = 1; if (on && $0 == "```sh") { n++; inside = (n == want) } }
      else { fence = 0; if (inside) exit }
      next
    }
    on && !fence && /^##/ { exit }
    inside { print }' "$1"
}
header() { od -An -tx1 -N8 "$1" | tr -s ' ' | sed 's/^ //'; }
size() { wc -c <"$1" | tr -d ' '; }

# Every link of the README and of the pages in docs/ leads to a file there,
# and to a heading of it where it names one (as GitHub names headings).
links() { # links FILE: each relative link target, one a line
  grep -o '](\([^)]*\))' "$1" | sed 's/^](//; s/)$//' | grep -Ev '^[a-z]+:' || true
}
slugs() { # slugs FILE: the anchor of each heading
  sed -n 's/^#\{1,6\} //p' "$1" | tr 'A-Z' 'a-z' | sed 's/[^a-z0-9 -]//g; s/ /-/g'
}
for page in "$readme" "$docs"/*.md; do
  while IFS= read -r target; do
    path=${target%%#*} anchor=${target#"$path"}
    file=$(dirname "$page")/$path
    [ -n "$path" ] || file=$page
    [ -e "$file" ] || { bad "${page#"$src"/} links $target, which is not there"; continue; }
    [ -z "$anchor" ] || slugs "$file" | grep -qx "${anchor#\#}" ||
      bad "${page#"$src"/} links $target, whose heading is not there"
  done < <(links "$page")
done

# The README's way to run the tools from the build folder: the programs
# must sit where it says, in one build folder.
path_recipe=$(block "$readme" "## Install" 2)
grep -q '^PATH=' <<<"$path_recipe" || bad "no PATH= line in the second sh block of Install"
build=$(dirname "$gen_dir")
[ "$(dirname "$view_dir")" = "$build" ] && [ "$(dirname "$conv_dir")" = "$build" ] ||
  bad "kvtgen, kvtview and kvtconv are not in one build folder"
mkdir "$work/project" "$work/run"
ln -s "$build" "$work/project/build"
run() { # run RECIPE [COMMAND...]: the recipe in sh -e from $work/run, the
  # PATH recipe in force, started through COMMAND where one is given
  printf '%s\n' "$1" >"$work/recipe.sh"
  shift
  (cd "$work/project" && "$@" sh -ec "$path_recipe"'
    cd "$1" && . "$2"' sh "$work/run" "$work/recipe.sh") </dev/null
}
found=$(cd "$work/project" && sh -ec "$path_recipe"'; command -v kvtgen; command -v kvtview; command -v kvtconv') || true
[ "$found" = "$work/project/build/${gen_dir#"$build"/}/kvtgen"$'\n'"$work/project/build/${view_dir#"$build"/}/kvtview"$'\n'"$work/project/build/${conv_dir#"$build"/}/kvtconv" ] ||
  bad "the PATH recipe finds: $found"

# Scripted use, one line at a time: first the starting values, then 8x16.
scripted=$(block "$readme" "### Scripted use" 1)
[ "$(wc -l <<<"$scripted")" -eq 2 ] || bad "Scripted use should have two lines, has: $scripted"
cp "$sample" "$work/run/font.fnt"
raw_size=$(size "$sample")
run "$(sed -n 1p <<<"$scripted")" >"$work/out1" 2>&1 || bad "Scripted use line 1 failed: $(cat "$work/out1")"
[ "$(header "$work/run/font.fnt")" = "4b 56 54 00 08 08 5f 20" ] || bad "line 1 made header $(header "$work/run/font.fnt")"
[ "$(size "$work/run/font.fnt")" -eq $((16 + 95 * 8)) ] || bad "line 1 made $(size "$work/run/font.fnt") bytes from $raw_size"
run "$(sed -n 2p <<<"$scripted")" >"$work/out2" 2>&1 || bad "Scripted use line 2 failed: $(cat "$work/out2")"
[ "$(header "$work/run/font.fnt")" = "4b 56 54 00 08 10 5f 20" ] || bad "line 2 made header $(header "$work/run/font.fnt")"
[ "$(size "$work/run/font.fnt")" -eq $((16 + 95 * 16)) ] || bad "line 2 made $(size "$work/run/font.fnt") bytes"

# The README's way to view the font just made, where there is no terminal:
# the end of input is the key.
view=$(block "$readme" "## Viewing a font" 1)
[ "$(sed 's/ *#.*//' <<<"$view")" = "kvtview myfont.fnt" ] || bad "Viewing a font shows: $view"
cp "$work/run/font.fnt" "$work/run/myfont.fnt"
run "$view" setsid -w >"$work/view.out" 2>&1 ||
  bad "Viewing a font failed: $(cat "$work/view.out")"

# The console font recipe, as docs/making-fonts.md and kvtgen(1) print it.
psf=$(block "$docs/making-fonts.md" "# A raw font from a Linux console font" 1)
grep -q 'kvtgen lat' <<<"$psf" || bad "no console font recipe found"
man_psf=$(mandoc -Tascii -Owidth=300 "$src/docs/kvtgen.1" | col -bx |
  sed -n '/^EXAMPLES/,/^SEE ALSO/p' | sed -n '/^ *zcat /,/^ *kvtview /p' | sed 's/^ *//')
[ "$man_psf" = "$psf" ] || bad "kvtgen(1) EXAMPLES and docs/making-fonts.md differ:"$'\n'"$(diff <(echo "$man_psf") <(echo "$psf"))"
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

# Converting fonts: each line one command, run in order in one empty
# folder; the README's example is the first of them, and kvtconv(1)'s
# EXAMPLES are the same commands in the same order.
conv=$(block "$docs/converting.md" "# Converting fonts" 1)
[ "$(wc -l <<<"$conv")" -eq 7 ] || bad "Converting fonts should have seven lines, has:"$'\n'"$conv"
man_conv=$(mandoc -Tascii -Owidth=300 "$src/docs/kvtconv.1" | col -bx |
  sed -n '/^EXAMPLES/,/^SEE ALSO/p' | sed -n 's/^ *\(kvtconv .*\)$/\1/p')
conv_commands=$(sed 's/ *#.*//' <<<"$conv")
[ "$man_conv" = "$conv_commands" ] ||
  bad "kvtconv(1) EXAMPLES and docs/converting.md differ:"$'\n'"$(diff <(echo "$man_conv") <(echo "$conv_commands"))"
cd "$work" && rm -rf run && mkdir run
line() { sed -n "$1p" <<<"$conv"; }
[ "$(block "$readme" "## Converting a font" 1)" = "$(line 1)" ] ||
  bad "the README's Converting a font is not the first recipe of docs/converting.md"
runs() { # runs N WHAT: line N of the recipes, which must succeed
  run "$(line "$1")" >"$work/conv$1.out" 2>&1 || bad "Converting fonts line $1 ($2) failed: $(cat "$work/conv$1.out")"
}
magic() { od -An -tx1 -N"$2" "$1" | tr -s ' ' | sed 's/^ //'; }
r=$work/run
runs 1 "a console font to KVT"
[ "$(header "$r/lat.kvt")" = "4b 56 54 00 08 10 00 00" ] || bad "lat.kvt header $(header "$r/lat.kvt")"
[ "$(size "$r/lat.kvt")" -eq $((16 + 256 * 16)) ] || bad "lat.kvt is $(size "$r/lat.kvt") bytes"
grep -q "^kvtconv: /usr/share/consolefonts/Lat15-Fixed16.psf.gz: no glyph for [0-9]* characters of cp437" "$work/conv1.out" ||
  bad "line 1 does not name the characters the font lacks: $(cat "$work/conv1.out")"
grep -q -- "; --charset iso8859-1 finds all 191 of its characters$" "$work/conv1.out" ||
  bad "line 1 does not point to the code page the font has all of: $(cat "$work/conv1.out")"
runs 2 "KVT to a console font"
[ "$(magic "$r/lat.psf" 4)" = "72 b5 4a 86" ] || bad "lat.psf starts $(magic "$r/lat.psf" 4)"
runs 3 "KVT to BDF"
(cd "$r" && bdftopcf -o lat.pcf lat.bdf) >"$work/bdftopcf.out" 2>&1 || bad "bdftopcf refused lat.bdf: $(cat "$work/bdftopcf.out")"
runs 4 "a chart"
[ "$(magic "$r/lat.png" 4)" = "89 50 4e 47" ] || bad "lat.png starts $(magic "$r/lat.png" 4)"
png_size=$(identify -format '%w %h' "$r/lat.png" 2>&1) || bad "ImageMagick does not read lat.png: $png_size"
[ $(( ${png_size% *} % 3 )) -eq 0 ] || bad "lat.png is $png_size, not three times a chart"
runs 5 "an X font to KVT"
[ "$(header "$r/9x15.kvt")" = "4b 56 54 00 09 0f 00 00" ] || bad "9x15.kvt header $(header "$r/9x15.kvt")"
# A raw font of codes 32 to 126: lat.kvt's own glyphs for them.
runs 6 "KVT to a raw font"
cmp -s "$r/glyphs.fnt" <(tail -c +$((16 + 32 * 16 + 1)) "$r/lat.kvt" | head -c $((95 * 16))) ||
  bad "glyphs.fnt is not lat.kvt's glyphs 32 to 126"
runs 7 "a raw font to KVT"
[ "$(header "$r/font.kvt")" = "4b 56 54 00 08 10 5f 20" ] || bad "font.kvt header $(header "$r/font.kvt")"
cmp -s <(tail -c +17 "$r/font.kvt") "$r/glyphs.fnt" || bad "font.kvt's glyphs are not the raw font's"

finish "README recipes: all ran under sh and did what they say"
