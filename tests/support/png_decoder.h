// Reads back the PNG files the kitty encoder writes, with zlib's inflater
// and nothing of the encoder's: every chunk and its checksum, the header,
// the palette, the scanlines with any of the five filters.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "display/vga_palette.h"

namespace kvt::test {

struct IndexedPng {
  int width = 0;
  int height = 0;
  int depth = 0;  // bits a pixel
  std::vector<Rgb> palette;
  // The scanlines with their filters undone and the filter bytes left out,
  // row_bytes each, the pixels packed from the most significant bit.
  std::size_t row_bytes = 0;
  std::vector<std::uint8_t> scanlines;
  std::vector<std::uint8_t> pixels;  // a palette index a pixel, row after row
  std::string error;                 // empty where the file was read whole
  // The compressed stream and what it inflates to, filter bytes and all,
  // kept so that an image decoded into again takes no new memory.
  std::string stream;
  std::vector<std::uint8_t> inflated;

  Rgb at(int x, int y) const {
    return palette[pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                          static_cast<std::size_t>(x)]];
  }
};

// Reads an indexed-colour PNG file (colour type 3, no interlace); anything
// else, a damaged chunk or stream, an index past the palette or bytes after
// the end leave the reason in error.
// unpack false leaves pixels empty (scanlines are always there).
IndexedPng decode_indexed_png(std::string_view file, bool unpack = true);
// The same into png, whose memory is used again (a fuzz target's).
void decode_indexed_png(std::string_view file, IndexedPng& png, bool unpack);

}  // namespace kvt::test
