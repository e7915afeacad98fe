// A font as read from its file, before its glyphs are chosen: the cell
// size, the glyph bitmaps, the Unicode table where the file has one, and
// the font's own codes. Every reader (KVT, raw, PSF, BDF) makes one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "bitmap_font.h"
#include "code_page.h"
#include "font_error.h"

namespace kvt::conv {

// A glyph with a box of its own (a BDF glyph), drawn into the font's cell
// at its offset from the origin.
struct BoxedGlyph {
  int box_width = 0;
  int box_height = 0;
  int x_offset = 0;             // of the box's left edge from the origin
  int y_offset = 0;             // of the box's bottom edge from the baseline, up
  std::size_t bits_offset = 0;  // box_height rows of (box_width + 7) / 8 bytes in bits
  std::size_t line = 0;         // where the glyph starts, for messages: a line,
  bool at_byte = false;         // or, in a binary font, a byte offset
};

struct SourceFont {
  std::string kind;  // "KVT", "PSF1", "PSF2", "BDF", "raw", as messages name it
  unsigned width = 0;
  unsigned height = 0;
  std::size_t glyph_count = 0;

  // The file's Unicode table, where it has one: each character a glyph's
  // entry lists, with that glyph, in the file's order (a character listed
  // twice is the first glyph's). Kept as it comes, as only the few
  // characters of a code page are ever looked up.
  struct UnicodeEntry {
    char32_t unicode;
    std::uint32_t glyph;
    bool operator==(const UnicodeEntry&) const = default;
  };
  bool has_table = false;
  std::vector<UnicodeEntry> unicode_entries;
  // The legacy code page the file says its codes are in, where its table
  // comes from one (a BDF font in KOI8-R); nullptr for Unicode or none.
  const CodePage* code_page = nullptr;
  // An X font's own codes, each with its glyph, whatever set they are in,
  // and the set's XLFD names where the font gives them; so that a font in a
  // set kvtconv does not know goes into an X font whole, under its codes.
  std::vector<UnicodeEntry> code_entries;
  std::string registry;
  std::string encoding;

  // The glyph of each code 0 to 255 in the font's own numbering (its place
  // in a PSF file, the code a KVT header gives it, a BDF encoding), -1
  // where there is none; the range those codes span, from own_first on;
  // and how many glyphs have a number above 255, which no code reaches.
  std::array<std::int32_t, 256> by_code{};
  unsigned own_first = 0;
  unsigned own_count = 0;
  std::size_t beyond_own_codes = 0;

  // Remarks for the user that are no fault: bytes left over, an encoding
  // that is not Unicode.
  std::vector<std::string> notes;

  // Bits to the right of the width in each row's last byte belong to the
  // row (KVT and raw fonts) and are kept; elsewhere they are padding.
  bool keeps_padding = false;

  // The bitmaps: for a packed font (all but BDF) glyph g is height rows of
  // row_stride bytes from first_glyph + g * glyph_stride; for a BDF, each
  // glyph of boxed has its own rows, and the cell's bottom left corner is
  // at (cell_x, cell_y) from the origin.
  std::vector<std::uint8_t> bits;
  std::size_t first_glyph = 0;
  std::size_t glyph_stride = 0;
  std::size_t row_stride = 0;
  std::vector<BoxedGlyph> boxed;
  // Each glyph's own width, where the font gives glyphs of more than one
  // in one cell (a .hex font's 8 and 16); empty where all are the cell's.
  std::vector<std::uint8_t> widths;
  FontNames names;
  int cell_x = 0;
  int cell_y = 0;

  SourceFont() { by_code.fill(-1); }

  // Draws glyph g into rows: height rows of (width + 7) / 8 bytes, the
  // leftmost pixel in the top bit. Fails only for a boxed glyph with ink
  // outside the cell.
  FontError draw(std::size_t g, std::span<std::uint8_t> rows) const;
};

}  // namespace kvt::conv
