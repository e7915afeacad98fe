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

// The bidirectional embeddings, overrides and isolates (U+202A to U+202E,
// U+2066 to U+2069): a terminal that orders text by them shows the name's
// characters in another order than the file's.
bool bidi_control(std::string_view ch) {
  if (ch.size() != 3 || static_cast<unsigned char>(ch[0]) != 0xE2) return false;
  const auto b1 = static_cast<unsigned char>(ch[1]);
  const auto b2 = static_cast<unsigned char>(ch[2]);
  return (b1 == 0x80 && b2 >= 0xAA && b2 <= 0xAE) || (b1 == 0x81 && b2 >= 0xA6 && b2 <= 0xA9);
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
      const bool escaped = c1 || bidi_control(name.substr(i, n));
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
