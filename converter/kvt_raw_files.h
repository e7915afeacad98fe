// KVT fonts and raw fonts (a KVT font's glyph data without the header),
// read into a source font and written from the converted one. The layout
// itself is common/font_format.h's.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "bitmap_font.h"
#include "font_error.h"
#include "source_font.h"

namespace kvt::conv {

// A KVT font file: the header's four values, and exactly the glyph data
// they call for (bytes after it are named in a note).
FontError read_kvt(std::vector<std::uint8_t> file, SourceFont& out);

// The shape of a raw font, which its bytes do not tell: the glyph size, and
// the header values a KVT font would give it.
struct RawShape {
  unsigned width = 0;             // 1 to 255
  unsigned height = 0;            // 1 to 255
  unsigned first = 0;             // the code of the first glyph
  std::optional<unsigned> count;  // by default every whole glyph the file holds
};

FontError read_raw(std::vector<std::uint8_t> file, const RawShape& shape, SourceFont& out);

std::vector<std::uint8_t> kvt_bytes(const BitmapFont& font);
std::vector<std::uint8_t> raw_bytes(const BitmapFont& font);

}  // namespace kvt::conv
