// Code pages: which Unicode character each of the 256 codes of a KVT font
// stands for. Through one, a glyph is found in a font with a Unicode table,
// and a PSF or BDF font written gets its table or its encodings.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace kvt::conv {

struct CodePage {
  std::string_view name;
  std::array<char32_t, 256> unicode;
  // Whether the code stands for a character a font should have a glyph
  // for: not a control character (cp437's 0, latin1's 0 to 31 and 127 to
  // 159), which no font draws, so a font that lacks them lacks nothing.
  bool asks_for(std::uint8_t code) const;
};

// "cp437" or "latin1"; nullptr for any other name ("none" among them).
const CodePage* find_code_page(std::string_view name);

// The code page names kvtconv takes, as --help lists them.
inline constexpr std::string_view code_page_names = "cp437, latin1, none";

}  // namespace kvt::conv
