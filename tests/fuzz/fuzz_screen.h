// The screen an encoder's fuzz target draws from its input: the first
// bytes choose the encoder's settings (the target reads them), the rest
// are palette bytes laid into the screen from an offset the input picks,
// repeated down the screen where the input asks. So most rows repeat the
// row above, as a chart's do, and the encoders' fast ways and slow ones
// both run, a few thousand pixels at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "screen.h"

// For the checks around the code under test, built as the readers are
// (tests/fuzz/CMakeLists.txt): the fuzzer learns nothing from their
// branches, and the sanitizers are for the code under test.
#define KVT_FUZZ_UNTRACED __attribute__((no_sanitize("coverage", "address", "undefined")))

namespace kvt::fuzz {

// Whether the n values at a and at b are the same: a loop of the checks'
// own, for memcmp's sanitizer wrapper checks both ranges at every call.
// (No early way out: a difference is a fault found, and without one the
// loop is vectorized.)
template <typename T>
KVT_FUZZ_UNTRACED inline bool same(const T* a, const T* b, std::size_t n) {
  unsigned differ = 0;
  for (std::size_t i = 0; i < n; ++i) differ |= static_cast<unsigned>(a[i] ^ b[i]);
  return differ == 0;
}

inline constexpr std::size_t settings_bytes = 4;

// data[0], for the targets that draw an image: scale 2 for one input in
// four, else 1, the same rule for each, so that one seed means the same to
// both.
inline int image_scale(const std::uint8_t* data, std::size_t size) {
  return size > 0 && data[0] % 4 == 3 ? 2 : 1;
}

// data[settings_bytes], [+1]: the first pixel's offset (high byte first);
// [+2]: how many times the pixels are laid down again, each 320 bytes (one
// row) lower; then the pixels.
KVT_FUZZ_UNTRACED inline void draw_screen(const std::uint8_t* data, std::size_t size,
                                          Screen& screen) {
  screen.clear();
  if (size < settings_bytes + 3) return;
  const std::uint8_t* p = data + settings_bytes;
  std::size_t at = static_cast<std::size_t>(p[0] << 8 | p[1]) % Screen::visible_bytes;
  const std::size_t copies = 1 + p[2] % 8;
  const std::uint8_t* pixels = p + 3;
  const std::size_t n = size - settings_bytes - 3;
  for (std::size_t k = 0; k < copies; ++k, at += Screen::width) {
    if (at >= Screen::visible_bytes) break;
    std::memcpy(screen.bytes.data() + at, pixels,
                n < Screen::visible_bytes - at ? n : Screen::visible_bytes - at);
  }
}

}  // namespace kvt::fuzz
