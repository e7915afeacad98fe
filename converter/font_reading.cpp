/*
 * Turns a file's bytes into a source font, choosing the reader by content unless a raw shape is
 * given, which overrides detection. Gzip comes off first, one layer only, so the kind is judged on
 * the unpacked bytes. A recognised kind without a reader gives its own reason for refusal.
 */
#include "font_reading.h"

#include <string_view>

#include "font_kinds.h"
#include "gzip_data.h"

namespace kvt::conv {

FontError read_font(std::vector<std::uint8_t> bytes, const std::optional<RawShape>& raw,
                    SourceFont& out) {
  if (raw) {
    const FontKind* looks = kind_of_bytes(bytes);
    if (looks != nullptr || is_gzip(bytes))
      out.notes.push_back("its bytes look like " +
                          std::string(looks != nullptr ? looks->a_font : "gzip-compressed data") +
                          ", but --width and --height read them as a raw font");
    return raw_kind().read(std::move(bytes), ReadSettings{raw}, out);
  }
  bool unpacked = false;
  if (is_gzip(bytes)) {
    std::vector<std::uint8_t> inner;
    if (FontError e = gunzip(bytes, max_font_bytes, inner)) return e;
    bytes = std::move(inner);
    unpacked = true;
  }
  FontError e;
  const FontKind* kind = kind_of_bytes(bytes);
  if (kind != nullptr && kind->read != nullptr) {
    e = kind->read(std::move(bytes), ReadSettings{}, out);
  } else if (kind != nullptr) {
    e = FontError::plain("it is " + std::string(kind->a_font) + ", which kvtconv does not read; " +
                         std::string(kind->not_read));
  } else {
    e = FontError::plain(std::string(unpacked ? "unpacked, it" : "it") +
                         " is not a font kvtconv knows: not " + read_kind_names() +
                         "; for a raw font give --width and --height");
  }
  // A reader's byte offset counts within the unpacked data, so it is marked as such. Errors from
  // gunzip returned earlier and keep their offsets in the compressed file.
  e.in_decompressed = unpacked && e.where == FontError::Where::byte;
  return e;
}

}  // namespace kvt::conv
