// The font kvtconv converts: glyphs of one size, up to 255x255 pixels, each
// in the KVT layout (height rows of (width + 7) / 8 bytes, the leftmost
// pixel in the top bit). Either what a KVT font holds, up to 256 glyphs for
// the codes first_char onwards (wrapping after 255), or, for an output that
// holds any number (PSF2, BDF), every glyph of a font with a Unicode table
// and the characters each one stands for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kvt::conv {

inline constexpr unsigned max_glyph_size = 255;  // pixels, either way

// What an X font (BDF, PCF) says of itself beyond its glyphs, kept where
// the output has room for it: the baseline, its names and notices, and
// its default character.
struct FontNames {
  std::optional<int> descent;  // rows of the cell below the baseline
  // The properties kept (kept_properties), by name, their values unquoted.
  std::vector<std::pair<std::string, std::string>> properties;
  std::optional<char32_t> default_char;  // DEFAULT_CHAR, as a character
  bool empty() const { return !descent && properties.empty() && !default_char; }
};

// The string properties an X font written keeps from the one read: the
// names its XLFD name is made of, and its notices.
inline constexpr std::string_view kept_properties[] = {
    "FOUNDRY",        "FAMILY_NAME", "WEIGHT_NAME", "SLANT",       "SETWIDTH_NAME",
    "ADD_STYLE_NAME", "COPYRIGHT",   "NOTICE",      "FONT_VERSION"};
inline constexpr unsigned max_glyphs = 256;

// The bits of a row's last byte that lie within a glyph width pixels wide
// (all eight where the width is a multiple of 8); the others are padding,
// or, in a KVT or raw font, bits the row keeps right of its width.
constexpr std::uint8_t width_mask(unsigned width) {
  return static_cast<std::uint8_t>(width % 8 == 0 ? 0xFFu : 0xFF00u >> (width % 8));
}

struct BitmapFont {
  std::uint8_t width = 8;
  std::uint8_t height = 8;
  std::uint8_t first_char = 0;
  unsigned count = 0;                // 1 to 256 by codes; any number by characters
  std::vector<std::uint8_t> glyphs;  // count * glyph_bytes()
  // Where the font keeps every glyph: the characters of each, in its
  // table's order, none for a glyph that stands for none; first_char and
  // the codes then mean nothing. Empty for a font by codes.
  std::vector<std::vector<char32_t>> characters;
  bool by_characters() const { return !characters.empty(); }
  // Where the font keeps every glyph of an X font in a set kvtconv does
  // not know: each glyph's codes in it, and the set's XLFD names. Empty
  // otherwise.
  std::vector<std::vector<std::uint32_t>> own_codes;
  std::string registry;
  std::string encoding;
  bool by_own_codes() const { return !own_codes.empty(); }
  // Each glyph's own width where the source gave glyphs of more than one
  // (a .hex font's), empty where all are width wide.
  std::vector<std::uint8_t> widths;
  FontNames names;
  // Whether the source had the glyph; one it lacked is blank, and a PSF
  // or BDF written leaves it out of its table.
  std::vector<bool> present;
  // Bits right of the width in the last byte of a row are part of the
  // glyph's row (a KVT or raw font's), not padding.
  bool keeps_padding = false;

  std::size_t row_bytes() const { return (std::size_t{width} + 7) / 8; }
  std::size_t glyph_bytes() const { return row_bytes() * height; }
  std::uint8_t code(unsigned index) const { return static_cast<std::uint8_t>(first_char + index); }
  std::span<const std::uint8_t> glyph(unsigned index) const {
    return std::span(glyphs).subspan(std::size_t{index} * glyph_bytes(), glyph_bytes());
  }
  std::span<std::uint8_t> glyph(unsigned index) {
    return std::span(glyphs).subspan(std::size_t{index} * glyph_bytes(), glyph_bytes());
  }
  // How many glyphs have a bit set to the right of the width.
  unsigned glyphs_with_bits_beyond_width() const;
};

}  // namespace kvt::conv
