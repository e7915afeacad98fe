// The X Window System's Glyph Bitmap Distribution Format (BDF 2.1), a
// text format. kvtconv reads cell fonts: the font's bounding box
// (FONTBOUNDINGBOX) is the cell, and each glyph's own box (BBX) is placed
// in it by its offsets from the origin. The encodings are Unicode where the
// font says so (CHARSET_REGISTRY ISO10646) or names no registry; in a code
// page kvtconv knows (ISO8859-5, KOI8-R, IBM-CP437...) they are read through
// it into Unicode; other registries number glyphs by their own codes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bitmap_font.h"
#include "code_page.h"
#include "font_error.h"
#include "source_font.h"

namespace kvt::conv {

bool is_bdf(std::span<const std::uint8_t> file);

// Reads every glyph's header and bitmap in one pass (the work grows with
// the file, whatever the number of glyphs), and fails with the line of
// the first fault.
FontError read_bdf(std::vector<std::uint8_t> file, SourceFont& out);

// A BDF cell font of the glyphs the source had, each with the whole cell
// as its box, a quarter of the height below the baseline. With a code page
// each glyph's encoding is its character (ISO10646-1), and a comment names
// the page; without, its code (FontSpecific). A font that keeps every
// glyph gives each of a glyph's characters a glyph (ISO10646-1), and a
// glyph without one ENCODING -1. family names the font in its XLFD name.
// glyphs, where given, is set to the number of glyphs written.
std::string bdf_text(const BitmapFont& font, const CodePage* code_page, std::string_view family,
                     std::size_t* glyphs = nullptr);

}  // namespace kvt::conv
