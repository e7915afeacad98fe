// The X server's Portable Compiled Format (PCF), as bdftopcf writes it and
// /usr/share/fonts/X11 keeps its bitmap fonts: a table of contents, then
// tables (properties, metrics, bitmaps, encodings, accelerators), each in
// the byte order, bit order, row padding and scan unit its format word
// gives, so that any of the layouts the format allows reads alike. Read as
// BDF is: the font's bounding box is the cell, each glyph placed in it by
// its own metrics, its encodings Unicode or a known code page's.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "font_error.h"
#include "source_font.h"

namespace kvt::conv {

bool is_pcf(std::span<const std::uint8_t> file);

// Fails with the byte offset of the first fault: a table outside the file,
// counts and offsets that do not fit, a glyph whose bitmap lies outside
// the bitmap table.
FontError read_pcf(std::vector<std::uint8_t> file, SourceFont& out);

}  // namespace kvt::conv
