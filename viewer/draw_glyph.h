// Drawing one character of a loaded font at the pen, like a typewriter that
// never changes line by itself.
#pragma once

#include <cstdint>
#include <span>

#include "font_format.h"
#include "screen.h"

namespace kvt {

// The viewer's pen and ink, and the header whose width, height,
// first_char and char_count (and the row_bytes derived from them) it draws by.
struct ViewerState {
  std::uint16_t pen_x = 0;
  std::uint16_t pen_y = 0;
  std::uint8_t ink = 15;
  FontHeader header;

  static ViewerState from_header(const FontHeader& h) { return ViewerState{.header = h}; }
};

// The ways the renderer can blend glyph bits into the screen, all drawing
// the same pixels: with the compiler's vectors on any processor, or with
// the x86 instructions of AVX2 or AVX-512 (byte and 128/256-bit forms).
enum class DrawingWay { portable, avx2, avx512 };

// Whether this processor can draw that way; checking costs no instruction
// that asks the processor, only a look at what the C library found.
bool can_draw(DrawingWay way);

// The fastest way this processor can draw, which draw_glyph and draw_chart
// take unless told otherwise.
DrawingWay best_drawing_way();

// Draws the glyph of code c (if the font holds one) with its top left corner
// at the pen: every 1 bit of every row byte, most significant first, in ink;
// 0 bits leave the screen as it is. Rows run on linearly, so a row past the
// right edge continues on the next pixel row. Bytes past the 65,536-byte
// window are dropped, and glyph bytes past the end of font are read as zero.
// Then moves the pen right by width, glyph or not.
// Requires can_draw(way).
void draw_glyph(ViewerState& state, std::span<const std::uint8_t> font, Screen& screen,
                std::uint8_t c, DrawingWay way = best_drawing_way());

// The viewer's chart: ten lines of ten codes from 32 upward, each line
// height below the last, then the closing word "Thanx" beneath them. It
// lives beside draw_glyph so that the compiler can draw the 105 glyphs
// without a call each.
void draw_chart(ViewerState& state, std::span<const std::uint8_t> font, Screen& screen,
                DrawingWay way = best_drawing_way());

}  // namespace kvt
