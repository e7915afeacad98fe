/*
 * Decodes UTF-8 one character at a time from the front of a run of bytes. The lead byte sets the
 * length and the range the second byte may take. The string_view overload and valid_utf8 both go
 * through that one decoder, so they accept the same forms.
 */
#include "utf8.h"

namespace kvt {

std::optional<Utf8Char> decode_utf8(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return std::nullopt;
  const std::uint8_t lead = bytes[0];
  if (lead < 0x80) return Utf8Char{lead, 1};
  // The second byte's range rules out the overlong forms (E0, F0), the
  // surrogates (ED) and the values past U+10FFFF (F4) at once.
  std::uint8_t low = 0x80, high = 0xBF;
  std::size_t length = 0;
  char32_t value = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0Fu;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07u;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return std::nullopt;
  }
  // The size is tested first, so bytes[1] is read only where it exists. E0 80 80 fails here, as 80
  // lies below low, which E0 raised to A0.
  if (bytes.size() < length || bytes[1] < low || bytes[1] > high) return std::nullopt;
  for (std::size_t k = 1; k < length; ++k) {
    if ((bytes[k] & 0xC0) != 0x80) return std::nullopt;
    value = value << 6 | (bytes[k] & 0x3Fu);
  }
  return Utf8Char{value, length};
}

std::optional<Utf8Char> decode_utf8(std::string_view bytes) {
  return decode_utf8(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

bool valid_utf8(std::string_view bytes) {
  while (!bytes.empty()) {
    const auto c = decode_utf8(bytes);
    if (!c) return false;
    bytes.remove_prefix(c->length);
  }
  return true;
}

}  // namespace kvt
