// Showing the 320x200 screen in a text terminal, exactly: each cell stands
// for a fixed block of pixels drawn with a block, sextant, octant or braille
// character (or,
// where the terminal takes no UTF-8, one pixel as a space on its colour), a
// lit pixel (non-zero palette byte) in its palette colour, the rest black.
#pragma once

#include <cstdint>
#include <string>

#include "screen.h"

namespace kvt {

enum class CellPattern {
  spaces,       // 1x1: a space on the pixel's colour, plain ASCII
  half_blocks,  // 1x2 pixels a cell
  quadrants,    // 2x2
  braille,      // 2x4 dots
  sextants,     // 2x3 solid blocks (U+1FB00-U+1FB3B)
  octants,      // 2x4 solid blocks (U+1CD00-U+1CDE5)
};

// A set of patterns, one bit each.
using CellPatterns = unsigned;
constexpr CellPatterns pattern_bit(CellPattern p) { return 1u << static_cast<unsigned>(p); }
inline constexpr CellPatterns spaces_only = pattern_bit(CellPattern::spaces);
// What every terminal with a UTF-8 font shows: block elements and braille.
// Sextants and octants are newer and few fonts have them; they are added
// only for a terminal known to draw them itself.
inline constexpr CellPatterns symbol_patterns = pattern_bit(CellPattern::half_blocks) |
                                                pattern_bit(CellPattern::quadrants) |
                                                pattern_bit(CellPattern::braille);

// The colour codes a terminal understands.
enum class ColourDepth {
  standard16,  // SGR 30-37, 90-97 and their backgrounds
  indexed256,  // SGR 38;5;n with n of the fixed colours 16-255
  direct24,    // SGR 38;2;r;g;b
};

// The SGR parameters that select palette colour index as foreground (or
// background) in the given depth: the exact colour where the depth has it
// (one of the 16 for the text colours, white and black in all three), the
// nearest one otherwise.
std::string colour_code(std::uint8_t index, bool background, ColourDepth depth);

struct PatternSize {
  int width;
  int height;
};

PatternSize pattern_size(CellPattern pattern);

// The least dense of the allowed patterns in which every lit pixel of the
// visible screen fits a terminal of cols x rows cells; the densest allowed
// where none does. Of two as dense, solid blocks before braille's dots.
CellPattern choose_pattern(const Screen& screen, int cols, int rows,
                           CellPatterns allowed = symbol_patterns);

// One frame: the screen from the top-left cell, as much of it as fits, and
// the rest of the terminal cleared by erase sequences rather than blank
// cells. Within one cell of the denser patterns all lit pixels take the
// colour of the first of them (an octant pattern with no character among the
// octants and the block elements is drawn as its opposite, black on that
// colour). Where erase_is_black, the terminal erases
// with the background colour in force (black), and the picture's blank
// cells are erased or stepped over too; else (GNU screen) they are painted
// black, every one, as spaces on black.
std::string encode_frame(const Screen& screen, CellPattern pattern, int cols, int rows,
                         ColourDepth depth = ColourDepth::direct24, bool erase_is_black = true);

}  // namespace kvt
