// The 320x200 screen of one palette byte per pixel, seen through a
// 65,536-byte window: pixel (x, y) is the byte at offset 320 * y + x.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kvt {

// Bytes alone (an aggregate of them), so zeroed memory is a cleared screen.
struct Screen {
  static constexpr std::size_t width = 320;
  static constexpr std::size_t height = 200;
  static constexpr std::size_t visible_bytes = width * height;
  static constexpr std::size_t window_bytes = 65536;

  std::array<std::uint8_t, window_bytes> bytes{};

  void clear() { bytes.fill(0); }

  // Which palette entries the visible screen uses. A row like the one
  // above it is not read again, so a chart costs about its distinct rows.
  std::array<bool, 256> colours_used() const {
    std::array<bool, 256> used{};
    for (std::size_t y = 0; y < height; ++y) {
      const std::uint8_t* row = &bytes[y * width];
      if (y > 0 && std::memcmp(row, row - width, width) == 0) continue;
      for (std::size_t x = 0; x < width; ++x) used[row[x]] = true;
    }
    return used;
  }
  std::uint8_t pixel(std::size_t x, std::size_t y) const { return bytes[y * width + x]; }
};

}  // namespace kvt
