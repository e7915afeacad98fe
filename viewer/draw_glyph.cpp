#include "draw_glyph.h"

#include <array>
#include <cstring>

namespace kvt {
namespace {

// For each byte value, 0xFF in the pixel bytes its 1 bits cover, in screen
// order: the most significant bit is the first byte in memory.
const std::array<std::uint64_t, 256>& bit_mask() {
  static const std::array<std::uint64_t, 256> table = [] {
    std::array<std::uint64_t, 256> t{};
    for (unsigned v = 0; v < 256; ++v) {
      std::uint8_t bytes[8];
      for (unsigned k = 0; k < 8; ++k) bytes[k] = (v & (0x80u >> k)) ? 0xFF : 0x00;
      std::memcpy(&t[v], bytes, 8);
    }
    return t;
  }();
  return table;
}

}  // namespace

void draw_glyph(ViewerState& s, std::span<const std::uint8_t> font, Screen& screen,
                std::uint8_t c) {
  const FontHeader& h = s.header;
  if (has_glyph(h, c)) {
    constexpr std::size_t window = Screen::window_bytes;
    std::uint8_t* out = screen.bytes.data();
    const std::uint8_t ink = s.ink;
    const std::uint64_t ink_bytes = ink * 0x0101010101010101ull;
    const auto& masks = bit_mask();
    // Locals, not the state's fields: screen stores may alias any byte, so
    // the compiler would otherwise load each field again after every store.
    const std::size_t row_bytes = kvt::row_bytes(h.width);
    const unsigned height = h.height;
    std::size_t src = glyph_offset(h, glyph_index(h, c));
    std::size_t row_start = std::size_t{Screen::width} * s.pen_y + s.pen_x;

    const bool inside =
        height == 0 || (row_start + (height - 1u) * Screen::width + 8 * row_bytes <= window &&
                        src + glyph_bytes(h) <= font.size());
    if (inside) {
      // The usual case, with nothing to check per byte: all eight pixels of
      // a byte at once, the 1 bits taking the ink and the 0 bits keeping what
      // the screen held. No branch depends on the glyph's bits, which would
      // mispredict on every other one.
      const std::uint8_t* in = font.data() + src;
      for (unsigned row = 0; row < height; ++row, row_start += Screen::width) {
        std::uint8_t* dst = out + row_start;
        for (std::size_t b = 0; b < row_bytes; ++b, ++in, dst += 8) {
          const std::uint64_t mask = masks[*in];
          std::uint64_t pixels;
          std::memcpy(&pixels, dst, 8);
          pixels = (pixels & ~mask) | (ink_bytes & mask);
          std::memcpy(dst, &pixels, 8);
        }
      }
    } else {
      // At the bottom of the window or the end of the font: pixel by pixel,
      // dropping what lies past the window and reading missing bytes as zero.
      for (unsigned row = 0; row < height && row_start < window;
           ++row, row_start += Screen::width) {
        std::size_t dst = row_start;
        for (std::size_t b = 0; b < row_bytes; ++b, dst += 8) {
          const std::size_t at = src + row * row_bytes + b;
          const unsigned bits = at < font.size() ? font[at] : 0;
          for (unsigned k = 0; k < 8; ++k) {
            if ((bits & (0x80u >> k)) != 0 && dst + k < window) out[dst + k] = ink;
          }
        }
      }
    }
  }
  s.pen_x = static_cast<std::uint16_t>(s.pen_x + h.width);
}

}  // namespace kvt
