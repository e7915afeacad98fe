// Small KVT and raw fonts built in code, so each test shows the bytes it
// relies on: the inputs of the kvtgen and kvtview tests, laid out with the
// tools' own header (font_format.h). The other formats kvtconv converts,
// and every font read back to pixels, are in font_files.h, which is kept
// apart from the tools' code so that it can judge them.
#pragma once

#include <cstdint>
#include <vector>

#include "font_format.h"

namespace kvt::test {

// A KVT font file with the given header values whose glyph of index i has
// every row byte equal to fill(i) (by default the index plus one, so no
// glyph is blank and each is told apart).
std::vector<std::uint8_t> make_font(std::uint8_t width, std::uint8_t height,
                                    std::uint8_t char_count, std::uint8_t first_char,
                                    std::uint8_t (*fill)(unsigned index) = nullptr);

// The same glyphs without the header: a raw font file.
std::vector<std::uint8_t> make_raw_font(std::uint8_t width, std::uint8_t height,
                                        std::uint8_t char_count,
                                        std::uint8_t (*fill)(unsigned index) = nullptr);

}  // namespace kvt::test
