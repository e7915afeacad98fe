/*
 * Counts glyphs whose last row byte has a bit outside width_mask, one hit per glyph sufficing: at
 * width 12 the low four bits are tested.
 */
#include "bitmap_font.h"

namespace kvt::conv {

unsigned BitmapFont::glyphs_with_bits_beyond_width() const {
  if (width % 8 == 0) return 0;
  const auto beyond = static_cast<std::uint8_t>(~width_mask(width));
  unsigned n = 0;
  for (unsigned g = 0; g < count; ++g) {
    const auto rows = glyph(g);
    bool any = false;
    for (std::size_t y = 0; y < height && !any; ++y)
      any = (rows[y * row_bytes() + row_bytes() - 1] & beyond) != 0;
    n += any ? 1 : 0;
  }
  return n;
}

}  // namespace kvt::conv
