/*
 * Converts between the 16 raw header bytes and FontHeader at fixed offsets, so that a header read
 * and written back gives the same bytes.
 */
#include "font_format.h"

#include <algorithm>

namespace kvt {

bool has_signature(std::span<const std::uint8_t> file) {
  // The size test must come first: std::equal reads four bytes of file without checking for its
  // end.
  return file.size() >= signature.size() &&
         std::equal(signature.begin(), signature.end(), file.begin());
}

FontHeader read_header(std::span<const std::uint8_t> file) {
  FontHeader h;
  // Copied as found, without comparing it to signature.
  std::copy_n(file.begin(), h.magic.size(), h.magic.begin());
  h.width = file[4];
  h.height = file[5];
  h.char_count = file[6];
  h.first_char = file[7];
  std::copy_n(file.begin() + 8, h.reserved.size(), h.reserved.begin());
  return h;
}

std::array<std::uint8_t, header_size> header_bytes(const FontHeader& h) {
  std::array<std::uint8_t, header_size> out{};
  std::copy(h.magic.begin(), h.magic.end(), out.begin());
  out[4] = h.width;
  out[5] = h.height;
  out[6] = h.char_count;
  out[7] = h.first_char;
  std::copy(h.reserved.begin(), h.reserved.end(), out.begin() + 8);
  return out;
}

}  // namespace kvt
