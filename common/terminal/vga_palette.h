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

}  // namespace kvt
