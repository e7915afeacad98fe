// UTF-8, all of Unicode: characters written out (the terminal cells, a PSF
// font's Unicode table) and read from outside bytes (file names, font
// tables, keys), with one rule for what is well-formed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace kvt {

// Appends c as one to four bytes to out (a std::string or a byte vector).
// c must be a Unicode scalar value: at most U+10FFFF and no surrogate.
// Inline, for the cell encoders write one character a cell.
template <class Bytes>
inline void append_utf8(Bytes& out, char32_t c) {
  using Byte = typename Bytes::value_type;
  if (c < 0x80) {
    out.push_back(static_cast<Byte>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<Byte>(0xC0 | (c >> 6)));
    out.push_back(static_cast<Byte>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<Byte>(0xE0 | (c >> 12)));
    out.push_back(static_cast<Byte>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<Byte>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<Byte>(0xF0 | (c >> 18)));
    out.push_back(static_cast<Byte>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<Byte>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<Byte>(0x80 | (c & 0x3F)));
  }
}

struct Utf8Char {
  char32_t value;
  std::size_t length;  // its bytes, 1 to 4
};

// The character that bytes start with, or nothing where they start with
// no whole, well-formed one: a continuation byte, a lead that UTF-8 never
// uses (C0, C1, F5 to FF), an overlong form, a surrogate, a value past
// U+10FFFF, or bytes that end inside the character.
std::optional<Utf8Char> decode_utf8(std::span<const std::uint8_t> bytes);
std::optional<Utf8Char> decode_utf8(std::string_view bytes);

// Whether bytes are well-formed UTF-8 from the first to the last.
bool valid_utf8(std::string_view bytes);

// How many bytes a character has that starts with lead, by the lead's high
// bits alone, for a reader that takes a character as its bytes arrive and
// checks no more: 1 for 0xxxxxxx, 2 for 110xxxxx, 3 for 1110xxxx, 4 for
// 11110xxx and for 11111xxx (which UTF-8 never sends, taken as the longest
// form); 0 for a continuation byte, 10xxxxxx, which starts none.
constexpr int utf8_length_from_lead(std::uint8_t lead) {
  if (lead < 0x80) return 1;
  if (lead < 0xC0) return 0;
  if (lead < 0xE0) return 2;
  return lead < 0xF0 ? 3 : 4;
}

}  // namespace kvt
