/*
 * Parses a font drawn as text and packs it into raw bitmap bytes. parse_font_art goes through the
 * text once, line by line, and stops at the first error; the glyph pointer marks the glyph that
 * row lines are added to. raw_font then packs the rows of the result into bits.
 */
#include "font_art.h"

#include <charconv>

namespace kvt::examples {
namespace {

// The whole of s must be a number, so "8x", "8 " and an empty string fail. A minus sign is
// accepted, which is why callers check the range as well.
bool read_number(std::string_view s, int& out) {
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc{} && end == s.data() + s.size();
}

}  // namespace

std::variant<FontArt, std::string> parse_font_art(std::string_view text) {
  FontArt art;
  int line_no = 0;
  // Captures line_no by reference, so a message names the line reached when the error is found.
  // After the loop that is the last line.
  auto error = [&](const std::string& what) {
    return "line " + std::to_string(line_no) + ": " + what;
  };
  std::vector<std::string>* glyph = nullptr;
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    // Without a newline nl is npos, and substr then takes all that is left, so the last line needs
    // no newline.
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    ++line_no;
    if (line.empty() || line.starts_with("# ") || line == "#") continue;

    if (line.starts_with("width ") || line.starts_with("height ")) {
      int& field = line[0] == 'w' ? art.width : art.height;
      if (!read_number(line.substr(line.find(' ') + 1), field) || field < 1 || field > 255)
        return error("a size from 1 to 255 expected");
      continue;
    }
    if (line.starts_with("glyph ")) {
      if (art.width == 0 || art.height == 0) return error("width and height must come first");
      // A glyph's row count can be judged only when the next one starts; the last glyph gets the
      // same check after the loop.
      if (glyph && glyph->size() != static_cast<std::size_t>(art.height))
        return error("the glyph before has " + std::to_string(glyph->size()) + " rows, not " +
                     std::to_string(art.height));
      std::string_view rest = line.substr(6);
      int code = 0;
      // Only the part up to the first blank is read as the code; a name after it is ignored.
      if (!read_number(rest.substr(0, rest.find(' ')), code) || code < 0 || code > 255)
        return error("a character code from 0 to 255 expected");
      // The first glyph sets where the codes start, and each later one must be the next in line:
      // after 65 and 66 only 67 will do.
      if (art.glyphs.empty()) art.first_code = code;
      int expected = art.first_code + static_cast<int>(art.glyphs.size());
      if (code != expected)
        return error("glyph " + std::to_string(expected) + " expected, not " +
                     std::to_string(code));
      if (art.glyphs.size() == 256) return error("more than 256 glyphs");
      // Growing the vector may move its elements, so the pointer is set anew with each glyph and
      // the old one is not used again.
      glyph = &art.glyphs.emplace_back();
      continue;
    }
    if (!glyph) return error("a row before the first glyph line");
    if (line.size() != static_cast<std::size_t>(art.width))
      return error("a row of " + std::to_string(art.width) + " characters expected");
    if (line.find_first_not_of("#.") != std::string_view::npos)
      return error("rows hold only '#' and '.'");
    if (glyph->size() == static_cast<std::size_t>(art.height)) return error("too many rows");
    glyph->emplace_back(line);
  }
  if (art.glyphs.empty()) return error("no glyphs");
  if (glyph->size() != static_cast<std::size_t>(art.height))
    return error("the last glyph is short of rows");
  return art;
}

std::vector<std::uint8_t> raw_font(const FontArt& art) {
  const std::size_t row_bytes = (static_cast<std::size_t>(art.width) + 7) / 8;
  std::vector<std::uint8_t> out;
  out.reserve(art.glyphs.size() * art.height * row_bytes);
  for (const auto& glyph : art.glyphs) {
    for (const std::string& row : glyph) {
      std::size_t start = out.size();
      // The new bytes start at zero, so only ink needs setting. At width 10 a row takes 2 bytes,
      // and '#' at x = 9 sets 0x40 in the second.
      out.resize(start + row_bytes, 0);
      for (std::size_t x = 0; x < row.size(); ++x)
        if (row[x] == '#') out[start + x / 8] |= static_cast<std::uint8_t>(0x80u >> (x % 8));
    }
  }
  return out;
}

}  // namespace kvt::examples
