// The Linux console's PC Screen Fonts. PSF1: a 4-byte header (36 04, mode,
// height), 256 or 512 glyphs 8 pixels wide, and where the mode says so a
// Unicode table of 16-bit little-endian values. PSF2: a 32-byte header
// (72 b5 4a 86, version 0, header size, flags, glyph count, bytes per
// glyph, height, width, each 32-bit little-endian), the glyphs from the
// header size on, and where flag 1 says so a table in UTF-8. In both
// tables each glyph's entry lists its characters, then sequences of
// combining characters (after FFFE, or FE), and ends with FFFF (or FF).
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

bool is_psf1(std::span<const std::uint8_t> file);
bool is_psf2(std::span<const std::uint8_t> file);

// Either kind. The table gives each character the first glyph that lists
// it; sequences are read and left aside, as a KVT font has no use for them.
FontError read_psf(std::vector<std::uint8_t> file, SourceFont& out);

// A PSF2 font of 256 glyphs, the glyph of code c in place c (blank where
// the font has none), as the console shows them without a table; with a
// code page, the table gives each glyph the source had its character. A
// font that keeps every glyph is written whole, in its order, each glyph's
// characters its table's entry (the code page has no part in it).
std::vector<std::uint8_t> psf2_bytes(const BitmapFont& font, const CodePage* code_page);

// What a PSF2 font of count glyphs in size bytes cannot be used for, a line
// each: the Linux console shows at most 512 glyphs of a font, and kbd's
// tools (setfont, psfgettable) read files of at most 65,536 bytes.
std::vector<std::string> psf2_limits(std::size_t count, std::size_t size);

}  // namespace kvt::conv
