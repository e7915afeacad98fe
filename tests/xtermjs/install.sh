#!/usr/bin/env bash
# Lays out the browser terminal check in a folder of the build: the page,
# the bridge and the pty relay from the source tree, and the npm packages
# package.json pins (xterm.js, its image and WebGL addons, playwright-core),
# installed with npm once and again only when package.json changes.
#   tests/xtermjs/install.sh SOURCE_DIR TARGET_DIR
set -euo pipefail
src=$1 dst=$2
command -v npm >/dev/null || { echo "npm is missing (tools/install-deps.sh test installs it)" >&2; exit 1; }
mkdir -p "$dst"
cp "$src/page.html" "$src/bridge.js" "$src/pty_relay.py" "$dst/"
if ! cmp -s "$src/package.json" "$dst/package.json" || [ ! -d "$dst/node_modules/@xterm/xterm" ]; then
  cp "$src/package.json" "$dst/package.json"
  (cd "$dst" && npm install --no-audit --no-fund --no-package-lock --loglevel=error)
fi
