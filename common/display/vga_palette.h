// The default palette of the 256-colour graphics mode, as 8-bit RGB.
#pragma once

#include <array>
#include <cstdint>

namespace kvt {

struct Rgb {
  std::uint8_t r, g, b;
  bool operator==(const Rgb&) const = default;
};

// 0-15 the sixteen text colours (15 is white), 16-31 a grey ramp, 32-247
// nine rings of 24 hues, 248-255 black.
const std::array<Rgb, 256>& vga_palette();

// Text colour v (0-15) as terminals number it in SGR colour codes: the
// palette holds blue in bit 0 and red in bit 2, SGR the other way round.
int sgr_colour_number(int v);

// Of the first `among` text colours, the one nearest to palette entry
// index (the first of equals), as its SGR colour number.
int nearest_text_colour(std::uint8_t index, int among = 16);

}  // namespace kvt
