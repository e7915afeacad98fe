// Code pages: which Unicode character each of the 256 codes of a legacy
// 8-bit character set stands for (Unicode's own mappings, generated into
// code_page_data.inc by tools/gen_code_pages.py). Through one, a glyph is
// found in a font with a Unicode table, a font in that set (a BDF font in
// KOI8-R) gets its Unicode table, and a PSF or BDF font written from a
// KVT font, which carries no code page, gets its characters.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kvt::conv {

// The character of a code the page leaves unassigned.
inline constexpr char32_t no_character = 0xFFFFFFFF;

struct CodePage {
  std::string_view name;           // as kvtconv names it: "cp437", "koi8-r", "iso8859-5"
  std::string_view xlfd_registry;  // as an X font names it: "KOI8" and "R"
  std::string_view xlfd_encoding;
  std::string_view aliases;  // other names --charset takes, space-separated
  std::array<char32_t, 256> unicode;
  // Whether the code stands for a character a font should have a glyph
  // for: not an unassigned code nor a control character (cp437's 0,
  // latin1's 0 to 31 and 127 to 159), which no font draws, so a font that
  // lacks them lacks nothing.
  bool asks_for(std::uint8_t code) const;
  // The code of a character in the page, if it has one.
  std::optional<std::uint8_t> code_of(char32_t u) const;
};

// Every page kvtconv knows, in the order --help lists them.
std::span<const CodePage> code_pages();

// The page of a name or alias, in any case, "-" and "_" aside
// ("ISO-8859-5", "koi8r", "latin1"); nullptr for any other ("none" among them).
const CodePage* find_code_page(std::string_view name);

// The page an X font's CHARSET_REGISTRY and CHARSET_ENCODING name, in any
// case; nullptr for Unicode (ISO10646) and for any page not known.
const CodePage* find_xlfd_code_page(std::string_view registry, std::string_view encoding);

// The names --charset takes, as --help and its message list them.
std::string code_page_names();

// The characters a font draws like u, u among them (U+25BA and U+25B6,
// both a black pointer to the right), in the order they are tried where a
// font lacks u; empty where u has no twin.
std::span<const char32_t> twins_of(char32_t u);

}  // namespace kvt::conv
