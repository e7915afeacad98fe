#include "draw_glyph.h"

#include <bit>

namespace kvt {

ViewerState ViewerState::from_header(const FontHeader& h) {
  ViewerState s;
  s.width = h.width;
  s.height = h.height;
  s.first_char = h.first_char;
  s.char_count = h.char_count;
  s.row_bytes = kvt::row_bytes(h.width);
  return s;
}

void draw_glyph(ViewerState& s, std::span<const std::uint8_t> font, Screen& screen,
                std::uint8_t c) {
  FontHeader h;
  h.width = s.width;
  h.height = s.height;
  h.first_char = s.first_char;
  h.char_count = s.char_count;
  if (has_glyph(h, c)) {
    constexpr std::size_t window = Screen::window_bytes;
    std::uint8_t* out = screen.bytes.data();
    const std::uint8_t ink = s.ink;
    std::size_t src = glyph_offset(h, glyph_index(h, c));
    std::size_t row_start = std::size_t{Screen::width} * s.pen_y + s.pen_x;
    for (unsigned row = 0; row < s.height && row_start < window; ++row) {
      std::size_t dst = row_start;
      for (unsigned b = 0; b < s.row_bytes; ++b, ++src, dst += 8) {
        unsigned bits = src < font.size() ? font[src] : 0;
        if (bits == 0) continue;
        if (dst + 8 <= window) {
          // One store per set bit, lowest bit (rightmost pixel) first.
          do {
            out[dst + 7 - static_cast<unsigned>(std::countr_zero(bits))] = ink;
            bits &= bits - 1;
          } while (bits != 0);
        } else {
          for (unsigned k = 0; k < 8; ++k) {
            if ((bits & (0x80u >> k)) != 0 && dst + k < window) out[dst + k] = ink;
          }
        }
      }
      row_start += Screen::width;
    }
  }
  s.pen_x = static_cast<std::uint16_t>(s.pen_x + s.width);
}

}  // namespace kvt
