// Fonts kept as text art: a header of "width W" and "height H", then for
// each glyph a line "glyph CODE [name]" followed by H rows of W characters,
// '#' for ink and '.' for background. Lines starting with "# " are comments.
// Glyph codes follow each other without gaps.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kvt::examples {

struct FontArt {
  int width = 0;
  int height = 0;
  int first_code = 0;
  std::vector<std::vector<std::string>> glyphs;  // rows of each glyph, in code order
};

// The font, or a message naming the line that is wrong.
std::variant<FontArt, std::string> parse_font_art(std::string_view text);

// The glyphs as a raw font file: rows of (width + 7) / 8 bytes, the leftmost
// pixel in the most significant bit, unused bits zero.
std::vector<std::uint8_t> raw_font(const FontArt& art);

}  // namespace kvt::examples
