/*
 * Reads and writes fonts held as text, one glyph a line with its code point and bitmap in hex.
 * Reading walks the file line by line, appends each bitmap to one shared byte store and records a
 * box that points into it, while the code goes to the encoding collector under the same glyph
 * index. Writing goes the other way: it gathers pairs of character and glyph, sorts them and
 * prints each as a line. Detection looks only at the first line that is neither blank nor a
 * comment, so the reader checks every line in full.
 */
#include "hex_file.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "x_encodings.h"

namespace kvt::conv {
namespace {

constexpr unsigned hex_height = 16;

// The -1 for a character that is no digit is what all_hex tests; read_hex uses the value unchecked
// because is_glyph_line has already passed the line.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool all_hex(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return hex_digit(c) >= 0; });
}

// Dropping a trailing carriage return lets files with CRLF line ends read the same. Blanks at the
// start of a line stay and make it no glyph line.
std::string_view without_line_end(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
    line.remove_suffix(1);
  return line;
}

// Whether a line is a glyph's: CODE:BITMAP.
bool is_glyph_line(std::string_view line) {
  // 32 digits are 16 rows of one byte, 64 are 16 rows of two; no other length is taken.
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos || colon < 4 || colon > 6) return false;
  const std::string_view bits = line.substr(colon + 1);
  return all_hex(line.substr(0, colon)) && (bits.size() == 32 || bits.size() == 64) &&
         all_hex(bits);
}

}  // namespace

bool is_hex(std::span<const std::uint8_t> file) {
  std::string_view s(reinterpret_cast<const char*>(file.data()), file.size());
  while (!s.empty()) {
    // For a last line without a newline, find gives npos, the largest size_t, so min picks the
    // rest of the text. The min on the removal below likewise keeps it from stepping past the end.
    const std::size_t end = std::min(s.find('\n'), s.size());
    const std::string_view line = without_line_end(s.substr(0, end));
    s.remove_prefix(std::min(end + 1, s.size()));
    if (line.empty() || line[0] == '#') continue;
    // Told by its first glyph's code and colon; a damaged bitmap after
    // them is the reader's to name.
    const std::size_t colon = line.find(':');
    return colon != std::string_view::npos && colon >= 4 && colon <= 6 &&
           all_hex(line.substr(0, colon));
  }
  // Only blank lines and comments, or nothing at all: no glyph was seen to tell the format by.
  return false;
}

FontError read_hex(std::vector<std::uint8_t> file, SourceFont& out) {
  std::string_view s(reinterpret_cast<const char*>(file.data()), file.size());
  std::size_t number = 0;
  XEncodings codes(out, false, "", "");
  // Two digits make one byte, so half the file's size is more than the bitmaps can need.
  out.bits.reserve(file.size() / 2);
  unsigned widest = 0;
  while (!s.empty()) {
    const std::size_t end = std::min(s.find('\n'), s.size());
    const std::string_view line = without_line_end(s.substr(0, end));
    s.remove_prefix(std::min(end + 1, s.size()));
    ++number;
    if (line.empty() || line[0] == '#') continue;
    if (!is_glyph_line(line))
      return FontError::at_line(number,
                                "a glyph's line is its code point in 4 to 6 hex digits, a colon, "
                                "and 32 or 64 hex digits of bitmap");
    const std::size_t colon = line.find(':');
    long long code = 0;
    // At most six digits reach this point, so the value stays within 0xFFFFFF and cannot overflow;
    // it can still pass the end of Unicode, hence the check that follows.
    for (char c : line.substr(0, colon)) code = code * 16 + hex_digit(c);
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
      return FontError::at_line(
          number, "U+" + std::string(line.substr(0, colon)) + " is no Unicode character");
    const std::string_view bits = line.substr(colon + 1);
    const unsigned width = bits.size() == 32 ? 8 : 16;
    widest = std::max(widest, width);
    BoxedGlyph b;
    b.box_width = static_cast<int>(width);
    b.box_height = hex_height;
    // Taken before the bitmap is appended, so it is the offset of this glyph's first byte.
    b.bits_offset = out.bits.size();
    b.line = number;
    // Digits go in pairs, high half first: "3C" becomes 0x3C. The length is even, being 32 or 64,
    // so i + 1 is always in range.
    for (std::size_t i = 0; i < bits.size(); i += 2)
      out.bits.push_back(
          static_cast<std::uint8_t>(hex_digit(bits[i]) << 4 | hex_digit(bits[i + 1])));
    const std::size_t index = out.boxed.size();
    out.boxed.push_back(b);
    out.widths.push_back(static_cast<std::uint8_t>(width));
    codes.add(code, index);
  }
  if (out.boxed.empty()) return FontError::at_line(number, "the font has no glyphs");
  codes.finish();
  out.kind = "hex";
  out.width = widest;
  out.height = hex_height;
  out.glyph_count = out.boxed.size();
  // Every glyph at the cell's top left, the cell as wide as the widest.
  out.cell_x = 0;
  out.cell_y = 0;
  // Widths are kept only where they differ. An empty list means every glyph is as wide as the
  // cell, which is how hex_text reads it too.
  if (std::all_of(out.widths.begin(), out.widths.end(),
                  [&](std::uint8_t w) { return w == widest; }))
    out.widths.clear();
  return {};
}

bool hex_text(const BitmapFont& font, const CodePage* code_page, std::string& out,
              std::string& error, std::vector<std::string>& notes) {
  if (font.height != hex_height || (font.width != 8 && font.width != 16)) {
    error = "a .hex font's glyphs are 8 or 16 pixels wide and 16 tall, these are " +
            std::to_string(font.width) + "x" + std::to_string(font.height);
    return false;
  }
  if (font.by_own_codes()) {
    error = "a .hex font names each glyph's Unicode character, and this font's codes are " +
            font.registry + (font.encoding.empty() ? "" : "-" + font.encoding) + "'s";
    return false;
  }
  // Past this check a font that is not by characters has a code page, so the loop below may
  // dereference it.
  if (!font.by_characters() && code_page == nullptr) {
    error = "a .hex font names each glyph's character, and --charset none gives them none";
    return false;
  }
  struct Line {
    char32_t unicode;
    unsigned glyph;
  };
  std::vector<Line> lines;
  std::size_t without = 0;
  for (unsigned g = 0; g < font.count; ++g) {
    if (font.by_characters()) {
      for (char32_t u : font.characters[g]) lines.push_back({u, g});
      without += font.characters[g].empty() ? 1 : 0;
    } else if (font.present[g] && code_page->unicode[font.code(g)] != no_character) {
      lines.push_back({code_page->unicode[font.code(g)], g});
    }
  }
  // By character, and for a character two glyphs claim, the first glyph first:
  // the order a stable sort by character gives, without the temporary buffer
  // libstdc++ 12's stable_sort takes through a deprecated call.
  std::sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) {
    // Glyph numbers break ties because std::sort alone leaves equal characters in no set order.
    return a.unicode != b.unicode ? a.unicode < b.unicode : a.glyph < b.glyph;
  });
  static const char digits[] = "0123456789ABCDEF";
  out.clear();
  // 70 is a four-digit code, the colon, 64 digits and the line end; longer codes merely let the
  // string grow.
  out.reserve(lines.size() * 70);
  char code[16];
  for (const Line& l : lines) {
    const unsigned width = font.widths.empty() ? font.width : font.widths[l.glyph];
    // Pads to four digits, the least the reader accepts: U+0041 gives "0041:", U+1F600 gives
    // "1F600:".
    std::snprintf(code, sizeof code, "%04X:", static_cast<unsigned>(l.unicode));
    out += code;
    const auto rows = font.glyph(l.glyph);
    for (std::size_t y = 0; y < hex_height; ++y)
      for (std::size_t k = 0; k < width / 8; ++k) {
        // Steps by the cell's row but takes only the glyph's own bytes, so a glyph 8 wide in a
        // cell 16 wide gives the first byte of each row and 32 digits in all.
        const std::uint8_t b = rows[y * font.row_bytes() + k];
        out += digits[b >> 4];
        out += digits[b & 15];
      }
    out += '\n';
  }
  if (without > 0)
    notes.push_back(std::to_string(without) + (without == 1 ? " glyph has" : " glyphs have") +
                    " no character, which a .hex font needs, and " + (without == 1 ? "is" : "are") +
                    " left out");
  return true;
}

}  // namespace kvt::conv
