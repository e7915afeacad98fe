// Any screen at scale 1 (2 one time in four) as a sixel string, read back by the tests'
// own strict sixel reader: every pixel painted in a register whose percents
// come back within one of the palette's 8-bit level, and nothing past the
// image, not even a new line.
#include "display/terminal/sixel_encoder.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "display/vga_palette.h"
#include "fuzz_screen.h"
#include "support/sixel_decoder.h"

namespace {

KVT_FUZZ_UNTRACED bool near(int percent, std::uint8_t level) {
  const int back = (percent * 255 + 50) / 100;  // as libsixel reads it
  return std::abs(back - level) <= 1;
}

// Every pixel painted, in a register whose colour is the screen pixel's.
KVT_FUZZ_UNTRACED bool shows(const kvt::test::SixelImage& image, const kvt::Screen& screen,
                             int scale) {
  if (!image.error.empty() || image.width != 320 * scale || image.height != 200 * scale)
    return false;
  const auto& palette = kvt::vga_palette();
  std::array<int, 256> value_of{};  // the screen byte each register was found to stand for
  value_of.fill(-1);
  const std::size_t width = static_cast<std::size_t>(image.width),
                    s = static_cast<std::size_t>(scale);
  for (std::size_t y = 0; y < static_cast<std::size_t>(image.height); ++y) {
    const std::int16_t* got = &image.pixels[y * width];
    if (y % s != 0) {
      if (std::memcmp(got, got - width, width * sizeof *got) != 0) return false;
      continue;
    }
    const std::uint8_t* row = &screen.bytes[y / s * 320];
    for (std::size_t x = 0; x < width; ++x) {
      const int reg = got[x], v = row[x / s];
      if (reg < 0) return false;  // a pixel left as it was
      if (value_of[static_cast<std::size_t>(reg)] == v) continue;
      const auto& rgb = *image.registers[static_cast<std::size_t>(reg)];
      const kvt::Rgb& want = palette[static_cast<std::size_t>(v)];
      if (!near(rgb[0], want.r) || !near(rgb[1], want.g) || !near(rgb[2], want.b)) return false;
      value_of[static_cast<std::size_t>(reg)] = v;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static kvt::Screen screen;
  kvt::fuzz::draw_screen(data, size, screen);
  const int scale = size > 0 && data[0] % 4 == 3 ? 2 : 1;
  static kvt::test::SixelImage image;
  kvt::test::decode_sixel(kvt::encode_sixel(screen, scale), image);
  if (!shows(image, screen, scale)) __builtin_trap();
  return 0;
}
