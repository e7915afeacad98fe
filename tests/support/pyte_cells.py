#!/usr/bin/python3
"""Replays terminal output through pyte and prints its cells, one a line in
raster order: the character's code point in hex, then the foreground and the
background, each "default", "sN" (standard colour N, 0-15) or "rrggbb".

    pyte_cells.py COLS ROWS < OUTPUT
"""
import sys

import pyte
from pyte import graphics

NAMES = ["black", "red", "green", "brown", "blue", "magenta", "cyan", "white"]
# pyte shows a bright colour as the normal one plus bold, for foreground and
# background alike; name the bright ones apart so that both can be told.
for i, name in enumerate(NAMES):
    graphics.FG_AIXTERM[90 + i] = "bright" + name
    graphics.BG_AIXTERM[100 + i] = "bright" + name
STANDARD = {name: i for i, name in enumerate(NAMES)}
STANDARD.update({"bright" + name: i + 8 for i, name in enumerate(NAMES)})


def colour(c):
    if c == "default":
        return c
    if c in STANDARD:
        return "s%d" % STANDARD[c]
    return c


def main():
    cols, rows = int(sys.argv[1]), int(sys.argv[2])
    screen = pyte.Screen(cols, rows)
    pyte.ByteStream(screen).feed(sys.stdin.buffer.read())
    out = []
    for y in range(rows):
        line = screen.buffer[y]
        for x in range(cols):
            c = line[x]
            out.append("%x %s %s" % (ord(c.data[0]) if c.data else 32, colour(c.fg), colour(c.bg)))
    sys.stdout.write("\n".join(out) + "\n")


main()
