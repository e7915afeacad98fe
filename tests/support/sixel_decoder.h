// Reads back a DEC sixel string with nothing of the encoder's: the
// raster attributes, colour registers defined in RGB percents, repeats,
// carriage returns and new lines, strictly (fast enough to fuzz with).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvt::test {

struct SixelImage {
  int width = 0, height = 0;  // from the raster attributes
  // Each pixel's colour register, -1 where no sixel set it.
  std::vector<std::int16_t> pixels;
  // Each register's colour as defined, in percents of red, green, blue.
  std::array<std::optional<std::array<int, 3>>, 256> registers{};
  std::string error;  // empty where the string was read whole

  int at(int x, int y) const {
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)];
  }
};

// Reads one DCS sixel string (ESC P ... q ... ESC \) that gives its size in
// raster attributes. A pixel set outside that size, a selected register
// never defined, a new line after the last band, a byte the grammar has no
// place for, or anything after the string end leave the reason in error.
SixelImage decode_sixel(std::string_view s);
// The same into image, whose memory is used again (a fuzz target's).
void decode_sixel(std::string_view s, SixelImage& image);

}  // namespace kvt::test
