/*
 * Draws one stored glyph into the rows of the font's cell. A packed glyph is copied by rows; a
 * boxed one is plotted pixel by pixel at its offset from the origin.
 */
#include "source_font.h"

#include <algorithm>
#include <cstring>

#include "bitmap_font.h"

namespace kvt::conv {

// Neither g nor the size of rows is checked here, so the caller must keep g below the glyph count
// and give rows room for the whole cell.
FontError SourceFont::draw(std::size_t g, std::span<std::uint8_t> rows) const {
  const std::size_t row_bytes = (width + 7) / 8;
  if (boxed.empty()) {
    const std::uint8_t* src = bits.data() + first_glyph + g * glyph_stride;
    if (row_stride == row_bytes) {
      std::memcpy(rows.data(), src, row_bytes * height);
    } else {
      for (std::size_t y = 0; y < height; ++y)
        std::memcpy(rows.data() + y * row_bytes, src + y * row_stride, row_bytes);
    }
    if (!keeps_padding && width % 8 != 0) {
      const std::uint8_t mask = width_mask(width);
      for (std::size_t y = 0; y < height; ++y) rows[y * row_bytes + row_bytes - 1] &= mask;
    }
    return {};
  }
  std::fill(rows.begin(), rows.end(), std::uint8_t{0});
  const BoxedGlyph& b = boxed[g];
  const std::size_t box_row_bytes = (static_cast<std::size_t>(b.box_width) + 7) / 8;
  // In 64 bits: the offsets a BDF font may give reach far beyond any cell.
  const long long w = width, h = height;
  // The cell's top row is this far above the baseline.
  const long long cell_top = static_cast<long long>(cell_y) + h;
  for (int j = 0; j < b.box_height; ++j) {
    const std::uint8_t* row =
        bits.data() + b.bits_offset + static_cast<std::size_t>(j) * box_row_bytes;
    // Rows count down from the cell's top: with cell_y -4 and height 16 the top is at 12, so a box
    // 10 high on the baseline starts at row 2.
    const long long y = cell_top - (static_cast<long long>(b.y_offset) + b.box_height) + j;
    for (int i = 0; i < b.box_width; ++i) {
      // Blank pixels are passed over before the bounds test, so a box may overhang the cell as
      // long as its ink does not.
      if (((row[i / 8] >> (7 - i % 8)) & 1) == 0) continue;
      const long long x = static_cast<long long>(b.x_offset) - cell_x + i;
      if (x < 0 || y < 0 || x >= w || y >= h)
        return b.at_byte
                   ? FontError::at_byte(b.line, "the glyph has ink outside the font's bounding box")
                   : FontError::at_line(b.line,
                                        "the glyph has ink outside the font's bounding box");
      // Pixel x = 10 sets 0x20 in the row's second byte.
      rows[static_cast<std::size_t>(y) * row_bytes + static_cast<std::size_t>(x) / 8] |=
          static_cast<std::uint8_t>(0x80u >> (x % 8));
    }
  }
  return {};
}

}  // namespace kvt::conv
