#include "visible_name.h"

#include "utf8.h"

namespace kvt {
namespace {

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

bool moves_text_about(char32_t code) {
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
    } else if (const auto ch = decode_utf8(name.substr(i))) {
      const std::size_t n = ch->length;
      // U+0080 to U+009F are the C1 controls again, which a UTF-8 terminal
      // obeys; the bidirectional controls reorder what follows.
      const bool c1 = c == 0xC2 && static_cast<unsigned char>(name[i + 1]) <= 0x9F;
      const bool escaped = c1 || moves_text_about(ch->value);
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
