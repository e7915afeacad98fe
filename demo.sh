#!/usr/bin/env bash
# Builds the tools, turns the project's sample font into a KVT font file
# with kvtgen (its four questions answered with Enter through a pipe) and
# shows the result with kvtview. The build is quiet unless it fails; then
# its whole log is shown.
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh build
. tools/quietly.sh

build() {
  # Joined with &&: quietly runs this where set -e does not act.
  cmake -S . -B build/demo -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -DKVT_BENCH=OFF &&
    cmake --build build/demo
}
echo "Building kvtgen and kvtview in build/demo ..."
quietly build/logs/demo.log build
bin=$PWD/build/demo

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$bin/examples/ascii-8x8.fnt" "$work/sample.fnt"
cd "$work"

echo "kvtgen sample  (width 8, height 8, 95 characters from 32, each accepted with Enter)"
printf '\r\r\r\r' | "$bin/maker/kvtgen" sample
echo
echo "sample.fnt is now a KVT font file of $(wc -c < sample.fnt) bytes."

# kvtview draws on the controlling terminal and reads its key there, even
# when this script's output goes to a pipe.
if (: </dev/tty) 2>/dev/null; then
  echo "kvtview sample.fnt  (press any key to come back)"
  sleep 1
  "$bin/viewer/kvtview" sample.fnt
  echo "Back in the terminal as it was."
else
  # Without a terminal kvtview says on stderr that it cannot show the
  # screen; the lines below say the same, so its note is shown only if
  # something else went wrong.
  if ! note=$("$bin/viewer/kvtview" sample.fnt </dev/null 2>&1); then
    printf '%s\n' "$note" >&2
    exit 1
  fi
  echo "No terminal here, so kvtview drew its chart in memory only and ended."
  echo "Run ./demo.sh in a terminal to see the font."
fi
