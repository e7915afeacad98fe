// The 320x200 screen of one palette byte per pixel, seen through a
// 65,536-byte window: pixel (x, y) is the byte at offset 320 * y + x.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kvt {

struct Screen {
  static constexpr std::size_t width = 320;
  static constexpr std::size_t height = 200;
  static constexpr std::size_t visible_bytes = width * height;
  static constexpr std::size_t window_bytes = 65536;

  std::array<std::uint8_t, window_bytes> bytes{};

  void clear() { bytes.fill(0); }
  std::uint8_t pixel(std::size_t x, std::size_t y) const { return bytes[y * width + x]; }
};

}  // namespace kvt
