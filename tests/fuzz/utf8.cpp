// Any bytes read as UTF-8, character by character, as file names, font
// tables and keys are. The writer is the judge: a character read must be
// a scalar value whose UTF-8 is exactly the bytes it took (no overlong
// form), as long as its lead says; bytes refused must be no character's
// UTF-8; and valid_utf8 must agree with reading to the end.
#include "utf8.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>
#include <vector>

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

bool scalar(char32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

// The value the lead's length of bytes would carry, read without judging.
char32_t raw_value(std::span<const std::uint8_t> bytes, int length) {
  char32_t value = bytes[0] & (length == 1 ? 0x7Fu : 0x7Fu >> length);
  for (int k = 1; k < length; ++k) value = value << 6 | (bytes[k] & 0x3Fu);
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> all(data, size);
  bool whole = true;
  for (std::size_t at = 0; at < size;) {
    const auto rest = all.subspan(at);
    const int length = kvt::utf8_length_from_lead(rest[0]);
    const auto c = kvt::decode_utf8(rest);
    if (c) {
      check(scalar(c->value) && static_cast<int>(c->length) == length && c->length <= rest.size());
      std::vector<std::uint8_t> written;
      kvt::append_utf8(written, c->value);
      check(std::equal(written.begin(), written.end(), rest.begin(), rest.begin() + c->length) &&
            written.size() == c->length);
      at += c->length;
      continue;
    }
    whole = false;
    if (length >= 1 && static_cast<std::size_t>(length) <= rest.size()) {
      const char32_t value = raw_value(rest, length);
      if (scalar(value)) {
        std::vector<std::uint8_t> written;
        kvt::append_utf8(written, value);
        check(!std::equal(written.begin(), written.end(), rest.begin(), rest.begin() + length) ||
              written.size() != static_cast<std::size_t>(length));
      }
    }
    ++at;
  }
  check(kvt::valid_utf8(std::string_view(reinterpret_cast<const char*>(data), size)) == whole);
  return 0;
}
