// Fonts for the benchmarks: every glyph's bits about half set, in a fixed
// pseudo-random pattern, so no branch predictor can learn the glyphs.
#pragma once

#include <cstdint>
#include <vector>

#include "font_format.h"
#include "startup.h"

namespace kvt::bench {

// A whole work buffer holding a font of the given size with 95 glyphs from 32.
inline std::vector<std::uint8_t> half_inked_font(std::uint8_t width, std::uint8_t height,
                                                 std::uint32_t seed = 2463534242u) {
  std::vector<std::uint8_t> font(work_buffer_size(), 0);
  FontHeader h;
  h.width = width;
  h.height = height;
  auto head = header_bytes(h);
  std::copy(head.begin(), head.end(), font.begin());
  std::uint32_t x = seed;
  for (std::size_t i = header_size; i < header_size + glyph_data_length(h); ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    font[i] = static_cast<std::uint8_t>(x);
  }
  return font;
}

}  // namespace kvt::bench
