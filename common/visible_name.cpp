#include "visible_name.h"

namespace kvt {
namespace {

// The length of the valid UTF-8 character that starts at s[0], or 0.
std::size_t utf8_length(std::string_view s) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  auto continues = [&](std::size_t i, unsigned lo = 0x80, unsigned hi = 0xBF) {
    return i < s.size() && byte(i) >= lo && byte(i) <= hi;
  };
  const unsigned lead = byte(0);
  if (lead >= 0xC2 && lead <= 0xDF) return continues(1) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    const unsigned lo = lead == 0xE0 ? 0xA0 : 0x80, hi = lead == 0xED ? 0x9F : 0xBF;
    return continues(1, lo, hi) && continues(2) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    const unsigned lo = lead == 0xF0 ? 0x90 : 0x80, hi = lead == 0xF4 ? 0x8F : 0xBF;
    return continues(1, lo, hi) && continues(2) && continues(3) ? 4 : 0;
  }
  return 0;
}

void append_escaped(std::string& out, unsigned char c) {
  static constexpr char letters[] = "abtnvfr";  // 0x07 to 0x0D
  static constexpr char hex[] = "0123456789abcdef";
  out += '\\';
  if (c >= 0x07 && c <= 0x0D) {
    out += letters[c - 0x07];
  } else if (c == 0x1B) {
    out += 'e';
  } else {
    out += 'x';
    out += hex[c >> 4];
    out += hex[c & 0xF];
  }
}

// The invisible characters that move text about: every bidirectional
// control (Unicode's Bidi_Control: the marks, embeddings, overrides and
// isolates), by which a terminal that orders text shows the name's
// characters in another order than the file's, and the line and paragraph
// separators, which some terminals take as a new line.
struct CodeRange {
  char32_t first, last;
};
constexpr CodeRange moves_text[] = {
    {0x061C, 0x061C},  // ARABIC LETTER MARK
    {0x200E, 0x200F},  // LEFT-TO-RIGHT and RIGHT-TO-LEFT MARK
    {0x2028, 0x2029},  // LINE and PARAGRAPH SEPARATOR
    {0x202A, 0x202E},  // the embeddings and overrides
    {0x2066, 0x2069},  // the isolates
};

// ch is one valid UTF-8 character of two or more bytes.
bool moves_text_about(std::string_view ch) {
  auto byte = [&](std::size_t i) {
    return static_cast<char32_t>(static_cast<unsigned char>(ch[i]));
  };
  char32_t code = byte(0) & (0x7F >> ch.size());
  for (std::size_t i = 1; i < ch.size(); ++i) code = (code << 6) | (byte(i) & 0x3F);
  for (const CodeRange& r : moves_text)
    if (code >= r.first && code <= r.last) return true;
  return false;
}

}  // namespace

std::string visible_name(std::string_view name) {
  std::string out;
  for (std::size_t i = 0; i < name.size();) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c == '\\') {
      out += "\\\\";
      ++i;
    } else if (c < 0x20 || c == 0x7F) {
      append_escaped(out, c);
      ++i;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
    } else if (std::size_t n = utf8_length(name.substr(i)); n != 0) {
      // U+0080 to U+009F are the C1 controls again, which a UTF-8 terminal
      // obeys; the bidirectional controls reorder what follows.
      const bool c1 = c == 0xC2 && static_cast<unsigned char>(name[i + 1]) <= 0x9F;
      const bool escaped = c1 || moves_text_about(name.substr(i, n));
      for (std::size_t k = 0; k < n; ++k) {
        if (escaped)
          append_escaped(out, static_cast<unsigned char>(name[i + k]));
        else
          out += name[i + k];
      }
      i += n;
    } else {
      // A byte that starts no character: a C1 control on an 8-bit terminal.
      if (c <= 0x9F)
        append_escaped(out, c);
      else
        out += static_cast<char>(c);
      ++i;
    }
  }
  return out;
}

}  // namespace kvt
