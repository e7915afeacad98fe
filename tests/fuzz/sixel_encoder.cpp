// Any screen at scale 1 (2 one time in four) as a sixel string, read back by the tests'
// own strict sixel reader: every pixel painted in a register whose percents
// come back within one of the palette's 8-bit level, and nothing past the
// image, not even a new line.
#include "display/terminal/sixel_encoder.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "display/vga_palette.h"
#include "fuzz_screen.h"
#include "support/sixel_decoder.h"

namespace {

KVT_FUZZ_UNTRACED bool near(int percent, std::uint8_t level) {
  const int back = (percent * 255 + 50) / 100;  // as libsixel reads it
  return std::abs(back - level) <= 1;
}

// Every pixel painted, in a register whose colour is the screen pixel's.
// An image row that repeats the row above where its screen row does (the
// scale's copies, and screen rows like the one above) is compared with that
// row, already found right, as a whole; the others pixel by pixel. Through
// pointers: the containers' own operator[] is a call of its own here, with
// the coverage hooks of the code under test.
KVT_FUZZ_UNTRACED bool shows(const kvt::test::SixelImage& image, const kvt::Screen& screen,
                             int scale) {
  if (!image.error.empty() || image.width != 320 * scale || image.height != 200 * scale)
    return false;
  const kvt::Rgb* palette = kvt::vga_palette().data();
  int value_of[256];  // the screen byte each register was found to stand for
  std::fill(value_of, value_of + 256, -1);
  const std::size_t width = static_cast<std::size_t>(image.width),
                    s = static_cast<std::size_t>(scale);
  const std::int16_t* pixels = image.pixels.data();
  const std::uint8_t* screen_rows = screen.bytes.data();
  for (std::size_t y = 0; y < static_cast<std::size_t>(image.height); ++y) {
    const std::int16_t* got = pixels + y * width;
    const std::uint8_t* row = screen_rows + y / s * 320;
    if (y % s != 0 || (y > 0 && kvt::fuzz::same(row, row - 320, 320))) {
      if (!kvt::fuzz::same(got, got - width, width)) return false;
      continue;
    }
    for (std::size_t x = 0; x < width; ++x) {
      const int reg = got[x], v = row[x / s];
      if (reg < 0) return false;  // a pixel left as it was
      if (value_of[reg] == v) continue;
      const auto& rgb = *image.registers.data()[reg];
      const kvt::Rgb& want = palette[v];
      if (!near(rgb[0], want.r) || !near(rgb[1], want.g) || !near(rgb[2], want.b)) return false;
      value_of[reg] = v;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static kvt::Screen screen;
  kvt::fuzz::draw_screen(data, size, screen);
  const int scale = kvt::fuzz::image_scale(data, size);
  static kvt::test::SixelImage image;
  kvt::test::decode_sixel(kvt::encode_sixel(screen, scale), image);
  if (!shows(image, screen, scale)) __builtin_trap();
  return 0;
}
