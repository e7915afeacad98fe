// Showing the 320x200 screen in a text terminal, exactly: each cell stands
// for a fixed block of pixels drawn with a block or braille character, a lit
// pixel (non-zero palette byte) in its palette colour, the rest black.
#pragma once

#include <string>

#include "screen.h"

namespace kvt {

enum class CellPattern {
  half_blocks,  // 1x2 pixels a cell
  quadrants,    // 2x2
  braille,      // 2x4
};

struct PatternSize {
  int width;
  int height;
};

PatternSize pattern_size(CellPattern pattern);

// The least dense pattern in which every lit pixel of the visible screen
// fits a terminal of cols x rows cells; the densest where none does.
CellPattern choose_pattern(const Screen& screen, int cols, int rows);

// One frame: the screen from the top-left cell, as much of it as fits, and
// the rest of the terminal cleared to black. Within one cell of the denser
// patterns all lit pixels take the colour of the first of them.
std::string encode_frame(const Screen& screen, CellPattern pattern, int cols, int rows);

}  // namespace kvt
