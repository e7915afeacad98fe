// Which glyphs of a source font make the converted font: the codes
// first_char onwards, each found through a code page in the source's
// Unicode table, or by the source's own numbering.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "bitmap_font.h"
#include "code_page.h"
#include "font_error.h"
#include "source_font.h"

namespace kvt::conv {

struct GlyphChoice {
  // The code page through which a source with a Unicode table is read;
  // nullptr for the source's own order (--charset none).
  const CodePage* code_page = nullptr;
  std::optional<unsigned> first;  // 0 to 255
  std::optional<unsigned> count;  // 1 to 256
};

// A code the code page asks for whose character the source has no glyph for.
struct MissingGlyph {
  std::uint8_t code = 0;
  char32_t unicode = 0;
  bool operator==(const MissingGlyph&) const = default;
};

// A code whose character the source lacks, drawn with the glyph of a
// character drawn alike (code_page.h's twins).
struct TwinGlyph {
  std::uint8_t code = 0;
  char32_t unicode = 0;
  char32_t twin = 0;
  bool operator==(const TwinGlyph&) const = default;
};

struct ChosenFont {
  BitmapFont font;
  bool through_code_page = false;
  std::vector<MissingGlyph> missing;  // in the order of the font's codes
  std::vector<TwinGlyph> twins;       // likewise
  // In a font without a table read through a code page, the codes whose
  // glyph is blank though their character is not drawn blank: glyphs the
  // font lacked, kept in their places but left out of a table written.
  std::vector<MissingGlyph> blank_unlisted;
  // How many of the source's glyphs some code has.
  std::size_t used_glyphs = 0;
};

// Through a code page (when the source has a table): the codes --first
// (0 by default) onwards, --count of them (by default up to 255); each
// code's glyph is the one the table gives its character, or where it has
// none a twin's (reported), blank and reported where there is neither. In
// the source's own order: by default the source's own range; --first
// alone takes its codes from there to the end of that range, --count
// alone that many from its start; a code without a glyph is blank. Fails,
// saying why, for glyphs larger than a KVT font holds, for a source with
// more glyphs than 256 codes reach unless a range is chosen, for a code
// page none of whose characters the source has, and for a range of codes
// none of which has a glyph.
FontError choose_glyphs(const SourceFont& source, const GlyphChoice& choice, ChosenFont& out);

// Every glyph of a source with a Unicode table, each with its characters
// (a character the table lists twice is the first glyph's; values that are
// no Unicode character are left out), or of an X font in a set kvtconv does
// not know, each with its codes in it, for an output that holds them all.
// Fails only for glyphs larger than 255 pixels either way, or drawn out
// of the cell.
FontError choose_every_glyph(const SourceFont& source, ChosenFont& out);

}  // namespace kvt::conv
