// The screen in the cells a Linux console can show: only the block symbols
// its font really has, and only the colours it really shows (16 for text,
// the 8 dim ones for backgrounds).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "screen.h"

namespace kvt {

// The symbols the console's font has, of those the screen can be drawn
// with. Where it has neither, cells are spaces with a background colour.
struct ConsoleCapabilities {
  bool half_blocks = false;  // U+2580, U+2584 and U+2588: 1x2 pixels a cell
  bool full_block = false;   // U+2588: 1x1 pixels a cell, in the text colours
  bool operator==(const ConsoleCapabilities&) const = default;
};

// What a font with these Unicode symbols (in any order) can show.
ConsoleCapabilities capabilities_from_symbols(std::span<const char32_t> symbols);

// The console's colours in the order of its SGR codes: 0-7 are 30-37 (40-47
// as backgrounds), 8-15 the same made bright.
using ConsoleColour = int;

// The console colour nearest to a palette entry, for text: the 16 text
// colours map to themselves, so 15 is bright white.
ConsoleColour console_foreground(std::uint8_t palette_index);
// The same among the 8 dim colours, for backgrounds.
ConsoleColour console_background(std::uint8_t palette_index);

// Pixels a cell of the pattern these capabilities choose: half blocks where
// the font has them, as the closest to square pixels, else one pixel a cell.
struct ConsoleCellSize {
  int width;
  int height;
};
ConsoleCellSize console_cell_size(ConsoleCapabilities caps);

// One cell as the console is asked to show it.
struct ConsoleCell {
  char32_t symbol = U' ';
  ConsoleColour foreground = 7;
  ConsoleColour background = 0;
  bool operator==(const ConsoleCell&) const = default;
};

// The cells of a console of cols x rows, row by row: the top-left part of
// the screen that fits, the rest blank on black. Where the two pixels of a
// half-block cell differ, the one the 8 backgrounds show exactly becomes the
// background.
std::vector<ConsoleCell> console_cells(const Screen& screen, ConsoleCapabilities caps, int cols,
                                       int rows);

// One frame for a console of cols x rows cells: the top-left part of the
// screen that fits, from the top-left cell, the rest cleared to black.
std::string encode_console_frame(const Screen& screen, ConsoleCapabilities caps, int cols,
                                 int rows);

}  // namespace kvt
