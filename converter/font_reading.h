// From a file's bytes to a source font: the kind told by the content
// (gzip unpacked first), never by the name.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "font_error.h"
#include "kvt_file.h"
#include "source_font.h"

namespace kvt::conv {

// The most bytes kvtconv reads or unpacks: far more than any font.
inline constexpr std::size_t max_font_bytes = std::size_t{256} << 20;

// With a raw shape the bytes are a raw font, whatever they look like (a
// note says so where they look like a font of a known kind). Otherwise
// gzip is unpacked, and the result read as the kind its bytes are
// (font_kinds.h).
FontError read_font(std::vector<std::uint8_t> bytes, const std::optional<RawShape>& raw,
                    SourceFont& out);

}  // namespace kvt::conv
