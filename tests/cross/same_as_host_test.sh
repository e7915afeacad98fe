#!/usr/bin/env bash
# A build for another architecture against the machine's own, run side by
# side: the same raw sample fonts from the text art; the same KVT fonts
# from kvtgen, byte for byte, with the same console output and status; and
# kvtview's same frames, byte for byte, in every kind of terminal it draws
# for (cells in each pattern and colour depth, sixel, kitty, plain ASCII,
# TERM=linux, GNU screen), each in a terminal of the machine's own build
# (kvt_terminal_capture) that answers the query as such a terminal does.
#   same_as_host_test.sh HOST_BUILD KVTGEN KVTVIEW EXAMPLES_DIR
# KVTGEN and KVTVIEW are the other architecture's programs as the machine
# starts them (through qemu-user), EXAMPLES_DIR its build's raw sample fonts.
set -euo pipefail
host=$1 kvtgen=$2 kvtview=$3 examples=$4
capture=$host/tests/kvt_terminal_capture
for f in "$capture" "$host/maker/kvtgen" "$host/viewer/kvtview"; do
  [ -x "$f" ] || { echo "FAIL: $f is missing: build the machine's own tests first" >&2; exit 1; }
done
fail=0
bad() { echo "FAIL: $*" >&2; fail=1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
differ() { ! cmp -s "$1" "$2"; }
export LC_ALL=C

# The raw fonts, from the same text art.
for f in ascii-8x8.fnt ascii-12x16.fnt; do
  differ "$examples/$f" "$host/examples/$f" && bad "the raw sample font $f differs"
done

# Keys for kvtgen: ESC [A (up) or ESC [B (down) N times, then Enter.
keys() { # keys UPS-OR-MINUS-DOWNS ... (one per value)
  local n
  for n; do
    while [ "$n" -gt 0 ]; do printf '\033[A'; n=$((n - 1)); done
    while [ "$n" -lt 0 ]; do printf '\033[B'; n=$((n + 1)); done
    printf '\r'
  done
}
# NAME RAW-SOURCE KEYS: widths, heights, counts and first characters reached
# from kvtgen's starting values 8, 8, 95 and 32.
fonts=(
  "sample8x8 ascii-8x8.fnt 0 0 0 0"          # the starting values
  "sample12x16 ascii-12x16.fnt 4 8 0 0"      # 12x16, 95 from 32
  "odd13x20 random 5 12 -95 -32"             # 256 characters from 0, two row bytes
  "wide33x255 random 25 -9 5 0"              # glyphs that cross the 64 KiB window
)
# Glyph rows that differ from one to the next, the same on both sides.
perl -e 'srand(15); print map { chr(int(rand(256))) } 1 .. 131072' >"$work/random"
for font in "${fonts[@]}"; do
  read -r name raw values <<<"$font"
  src=$host/examples/$raw
  [ "$raw" = random ] && src=$work/random
  keys $values >"$work/$name.keys"
  for side in host target; do
    mkdir -p "$work/$side"
    cp "$src" "$work/$side/$name.fnt"
    maker=$host/maker/kvtgen
    [ $side = target ] && maker=$kvtgen
    status=0
    (cd "$work/$side" && "$maker" "$name" <"$work/$name.keys" >"$name.out" 2>"$name.err") || status=$?
    echo "$status" >"$work/$side/$name.status"
    mv "$work/$side/$name.fnt" "$work/$side/$name.kvt"
  done
  [ "$(cat "$work/host/$name.status")" = 0 ] || bad "the machine's own kvtgen failed on $name: $(cat "$work/host/$name.err")"
  for what in kvt out err status; do
    differ "$work/host/$name.$what" "$work/target/$name.$what" && bad "kvtgen $name: the $what differs"
  done
done

# NAME SIZE|PIXELS|ANSWER|ENVIRONMENT: what kvtview is drawn in.
e=$'\033'
terminals=(
  "halfblocks16|100x50||${e}[?62;22c|TERM=xterm LANG=C.UTF-8"
  "quadrants256|60x30||${e}[?62;22c|TERM=xterm-256color LANG=C.UTF-8"
  "braille24bit|40x20||${e}[?62;22c|TERM=xterm-256color COLORTERM=truecolor LANG=C.UTF-8"
  "sextants|40x30||${e}[?62;22c|TERM=foot LANG=C.UTF-8"
  "sixel|100x50|800x650|${e}[4;650;800t${e}[6;13;8t${e}[?2;0;800;480S${e}[?62;4;22c|TERM=xterm LANG=C.UTF-8"
  "kitty|100x50|800x650|${e}_Gi=31;OK${e}\\${e}[4;650;800t${e}[?62;22c|TERM=xterm-kitty LANG=C.UTF-8"
  "ascii|100x50||${e}[?62;22c|TERM=xterm LANG=C"
  "linux|100x50|||TERM=linux LANG=C.UTF-8"
  "screen|100x50|||TERM=screen STY=1.pts-0.host LANG=C.UTF-8"
)
draw() { # draw SIDE FONT TERMINAL: SIDE/FONT.TERMINAL.frame, and .log when it failed
  local side=$1 name=$2 tname size pixels answer env viewer=$host/viewer/kvtview
  IFS='|' read -r tname size pixels answer env <<<"$3"
  [ "$side" = target ] && viewer=$kvtview
  local args=(-s "$size") v
  [ -n "$pixels" ] && args+=(-p "$pixels")
  # The answer comes a little later, as from a terminal at the other end of
  # a line: what is compared is what the programs draw, not how soon each
  # is ready for an answer (an emulated one is slower).
  [ -n "$answer" ] && args+=(-a "$answer" -d 100)
  for v in $env; do args+=(-e "$v"); done
  cd "$work/$side" && "$capture" "${args[@]}" "$viewer" "$name" >"$name.$tname.frame" 2>"$name.$tname.log" &&
    rm "$name.$tname.log"
}
for font in "${fonts[@]}"; do
  for t in "${terminals[@]}"; do
    for side in host target; do draw $side "${font%% *}" "$t" & done
  done
done
wait
frames=0
for font in "${fonts[@]}"; do
  name=${font%% *}
  for t in "${terminals[@]}"; do
    f=$name.${t%%|*}
    for side in host target; do
      [ ! -e "$work/$side/$f.log" ] || bad "kvtview ($side) failed for $name in ${t%%|*}: $(cat "$work/$side/$f.log")"
    done
    [ -s "$work/host/$f.frame" ] || bad "kvtview drew nothing for $name in ${t%%|*}"
    differ "$work/host/$f.frame" "$work/target/$f.frame" &&
      bad "the frames of $name in ${t%%|*} differ from byte $(cmp "$work/host/$f.frame" "$work/target/$f.frame" 2>&1 | awk '{ print $5 }' | tr -d ,) on"
    frames=$((frames + 1))
  done
done
[ $fail -eq 0 ] && echo "the same ${#fonts[@]} fonts and $frames frames as the machine's own build"
exit $fail
