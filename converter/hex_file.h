// GNU Unifont's .hex format: a text line a glyph, its Unicode code point
// in 4 to 6 hex digits, a colon, and its 16 rows as 32 hex digits (8
// pixels wide) or 64 (16 wide); lines that start with # are comments. Read
// as a cell font as wide as its widest glyph, each glyph at the left of the
// cell; written from a font 16 pixels tall and 8 or 16 wide (each glyph as
// wide as it was where it came from a .hex font).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "bitmap_font.h"
#include "code_page.h"
#include "font_error.h"
#include "source_font.h"

namespace kvt::conv {

bool is_hex(std::span<const std::uint8_t> file);

// Fails with the line of the first fault.
FontError read_hex(std::vector<std::uint8_t> file, SourceFont& out);

// The font as .hex lines in the order of their code points: a font that
// keeps every glyph gives each character of a glyph a line, one by codes
// the character its code page gives each code. Fails, saying why, for a
// glyph size .hex has no room for and for codes without characters
// (--charset none); notes what it leaves out (glyphs without a character).
bool hex_text(const BitmapFont& font, const CodePage* code_page, std::string& out,
              std::string& error, std::vector<std::string>& notes);

}  // namespace kvt::conv
