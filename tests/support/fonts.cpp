/*
 * Builds font files in memory: make_raw_font fills each glyph with one repeated byte, and
 * make_font puts the header bytes in front of that same data, so the two agree on every glyph.
 */
#include "fonts.h"

namespace kvt::test {

std::vector<std::uint8_t> make_raw_font(std::uint8_t width, std::uint8_t height,
                                        std::uint8_t char_count,
                                        std::uint8_t (*fill)(unsigned index)) {
  FontHeader h;
  h.width = width;
  h.height = height;
  h.char_count = char_count;
  std::vector<std::uint8_t> data;
  // glyph_count turns the header's char_count into the number of glyphs, and glyph_bytes gives the
  // size of each from width and height.
  for (unsigned i = 0; i < glyph_count(char_count); ++i) {
    std::uint8_t b = fill ? fill(i) : static_cast<std::uint8_t>(i + 1);
    data.insert(data.end(), glyph_bytes(h), b);
  }
  return data;
}

std::vector<std::uint8_t> make_font(std::uint8_t width, std::uint8_t height,
                                    std::uint8_t char_count, std::uint8_t first_char,
                                    std::uint8_t (*fill)(unsigned index)) {
  FontHeader h;
  h.width = width;
  h.height = height;
  h.char_count = char_count;
  h.first_char = first_char;
  auto head = header_bytes(h);
  std::vector<std::uint8_t> file(head.begin(), head.end());
  auto data = make_raw_font(width, height, char_count, fill);
  file.insert(file.end(), data.begin(), data.end());
  return file;
}

}  // namespace kvt::test
