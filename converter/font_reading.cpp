/*
 * Tries the recognisers in a fixed order and gives the buffer to the first reader that matches,
 * which fills out or returns the fault. A raw shape comes before them all, so even gzip data is
 * then taken as pixels. The buffer is moved along rather than copied, so every test on it has to
 * run before the hand-over.
 */
#include "font_reading.h"

#include <string_view>

#include "bdf_file.h"
#include "font_format.h"
#include "gzip_data.h"
#include "psf_file.h"

namespace kvt::conv {
namespace {

bool is_pcf(std::span<const std::uint8_t> b) {
  return b.size() >= 4 && b[0] == 0x01 && b[1] == 'f' && b[2] == 'c' && b[3] == 'p';
}

const char* known_kind(std::span<const std::uint8_t> b) {
  if (is_gzip(b)) return "gzip-compressed data";
  if (has_signature(b)) return "a KVT font";
  if (is_psf1(b)) return "a PSF1 font";
  if (is_psf2(b)) return "a PSF2 font";
  if (is_bdf(b)) return "a BDF font";
  return nullptr;
}

}  // namespace

FontError read_font(std::vector<std::uint8_t> bytes, const std::optional<RawShape>& raw,
                    SourceFont& out) {
  if (raw) {
    if (const char* kind = known_kind(bytes))
      out.notes.push_back(std::string("its bytes look like ") + kind +
                          ", but --width and --height read them as a raw font");
    return read_raw(std::move(bytes), *raw, out);
  }
  bool unpacked = false;
  // Done once only: gzip data found inside gzip data is not unpacked again.
  if (is_gzip(bytes)) {
    std::vector<std::uint8_t> inner;
    if (FontError e = gunzip(bytes, max_font_bytes, inner)) return e;
    bytes = std::move(inner);
    unpacked = true;
  }
  FontError e;
  if (has_signature(bytes)) {
    e = read_kvt(std::move(bytes), out);
  } else if (is_psf1(bytes) || is_psf2(bytes)) {
    e = read_psf(std::move(bytes), out);
  } else if (is_bdf(bytes)) {
    e = read_bdf(std::move(bytes), out);
  } else if (is_pcf(bytes)) {
    e = FontError::plain(
        "it is a PCF font (X's compiled form), which kvtconv does not read; "
        "pcf2bdf turns it into a BDF font, which it does");
  } else {
    e = FontError::plain(std::string(unpacked ? "unpacked, it" : "it") +
                         " is not a font kvtconv knows: not KVT, PSF1, PSF2 or BDF; "
                         "for a raw font give --width and --height");
  }
  // A fault from gunzip has returned above with the flag still false, as its offset counts
  // compressed bytes.
  e.in_decompressed = unpacked && e.where == FontError::Where::byte;
  return e;
}

}  // namespace kvt::conv
