/*
 * Encodes whole screens as sixel streams and checks them in two ways: by decoding them back to
 * pictures and by looking at the bytes themselves. Three decoders share one signature, so a single
 * loop can put each stream through all of them and compare every picture with the screen it came
 * from. Each reports failure as an empty image with the reason in error, so callers check for an
 * empty image before they look at pixels. The two that run outside programs pass the stream
 * through in.six in the caller's folder, overwriting it each time.
 */
#include "display/terminal/sixel_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>

#include "display/vga_palette.h"
#include "support/rgb_image.h"
#include "support/run_program.h"
#include "support/sample_screens.h"
#include "support/sixel_decoder.h"
#include "support/temp_dir.h"

namespace kvt {
namespace {

using test::RgbImage;
using test::TempDir;

// Decodes a sixel stream with libsixel, an implementation that shares no
// code with ours.
RgbImage decode_with_libsixel(const std::string& sixel, const TempDir& dir, std::string& error) {
  test::write_bytes(dir / "in.six", {sixel.begin(), sixel.end()});
  test::ProgramRun run;
  run.argv = {"/usr/bin/sixel2png", "-i", dir / "in.six", "-o", dir / "out.png"};
  test::ProgramResult r = test::run_program(run);
  // Returning here also keeps an out.png left by an earlier call in the same folder from being
  // taken for this stream's picture.
  if (r.exit_status != 0) {
    error = "sixel2png failed: " + r.err;
    return {};
  }
  // The slash binds tighter than the plus, so the path is built first and the format prefix is
  // then put before the whole of it.
  return test::read_with_imagemagick("png:" + dir / "out.png", dir.path().string(), error);
}

RgbImage decode_with_imagemagick(const std::string& sixel, const TempDir& dir, std::string& error) {
  test::write_bytes(dir / "in.six", {sixel.begin(), sixel.end()});
  return test::read_with_imagemagick("sixel:" + dir / "in.six", dir.path().string(), error);
}

// The tests' own strict reader, which takes nothing past the image (the
// other two forgive a new line after the last band): percents back to
// levels by rounding, as libsixel does.
RgbImage decode_strictly(const std::string& sixel, const TempDir&, std::string& error) {
  // The folder parameter is there only to match the other decoders' signature; this one works in
  // memory.
  const test::SixelImage six = test::decode_sixel(sixel);
  error = six.error;
  if (!error.empty()) return {};
  RgbImage image;
  image.width = six.width;
  image.height = six.height;
  for (int y = 0; y < six.height; ++y)
    for (int x = 0; x < six.width; ++x) {
      const int reg = six.at(x, y);
      if (reg < 0) {
        error = "a pixel left unset";
        return {};
      }
      // Adds red, green and blue in turn, so rgb fills row by row. The 50 rounds to the nearest
      // level: 50 percent gives 12800 / 100 = 128.
      for (int c : *six.registers[static_cast<std::size_t>(reg)])
        image.rgb.push_back(static_cast<std::uint8_t>((c * 255 + 50) / 100));
    }
  return image;
}

TEST(SixelEncoder, DecodersGiveBackTheScreenScaled) {
  const Screen chart = test::sample_chart(SAMPLE_FONT_PATH);
  const Screen colours = test::every_colour_screen();
  struct Case {
    const char* what;
    const Screen& screen;
    int scale;
  };
  // 200 rows end in a band of two rows, 400 in one of four, 600 fill every band.
  const Case cases[] = {{"sample chart", chart, 1},
                        {"sample chart", chart, 3},
                        {"every colour", colours, 1},
                        {"every colour", colours, 2},
                        {"every colour", colours, 3}};
  TempDir dir;
  for (const Case& c : cases) {
    const std::string sixel = encode_sixel(c.screen, c.scale);
    // The list holds plain function pointers, which is why the decoder's name can be found by
    // comparing addresses.
    for (auto decode : {decode_with_libsixel, decode_with_imagemagick, decode_strictly}) {
      const char* decoder = decode == decode_with_libsixel      ? "libsixel"
                            : decode == decode_with_imagemagick ? "ImageMagick"
                                                                : "the strict reader";
      SCOPED_TRACE(std::string(c.what) + " at scale " + std::to_string(c.scale) + " by " + decoder);
      std::string error;
      RgbImage image = decode(sixel, dir, error);
      ASSERT_FALSE(image.empty()) << error;
      EXPECT_EQ(image.width, 320 * c.scale);
      EXPECT_EQ(image.height, 200 * c.scale);
      test::ScreenMatch m = test::compare_screen(image, 0, 0, c.screen, c.scale);
      EXPECT_EQ(m.mismatches, 0) << test::describe(m);
    }
  }
}

TEST(SixelEncoder, DecodedColoursAreThePinnedLevels) {
  const Screen colours = test::every_colour_screen();
  TempDir dir;
  std::string error;
  RgbImage image = decode_with_libsixel(encode_sixel(colours, 1), dir, error);
  ASSERT_FALSE(image.empty()) << error;
  for (const test::PinnedColour& c : test::pinned_colours()) {
    const test::Spot at = test::every_colour_spot(c.entry);
    // Makes sure the spot really shows this entry; otherwise the levels below would be compared
    // with another colour's.
    ASSERT_EQ(colours.pixel(at.x, at.y), c.entry);
    const Rgb got = image.at(at.x, at.y);
    EXPECT_NEAR(got.r, c.rgb.r, 1) << int{c.entry};
    EXPECT_NEAR(got.g, c.rgb.g, 1) << int{c.entry};
    EXPECT_NEAR(got.b, c.rgb.b, 1) << int{c.entry};
  }
}

// A percent step is about 2.55 levels, so an exact return is impossible for most levels. Both
// readings together leave little choice: for level 129, 50 percent rounds to 128 but gives 127 by
// the 16-bit way, two off, while 51 gives 130 by both.
TEST(SixelEncoder, PercentsComeBackWithinOneOfEveryLevel) {
  for (int level = 0; level < 256; ++level) {
    const int p = sixel_percent(static_cast<std::uint8_t>(level));
    ASSERT_GE(p, 0);
    ASSERT_LE(p, 100);
    EXPECT_LE(std::abs((p * 255 + 50) / 100 - level), 1) << level << ": rounding, as libsixel";
    EXPECT_LE(std::abs(p * 65535 / 100 / 256 - level), 1) << level << ": 16 bits, as xterm";
  }
}

TEST(SixelEncoder, DefinesOnlyTheUsedColoursAsRgbInRegistersFromZero) {
  Screen s;
  s.bytes[5] = 15;
  // The last visible pixel of 320 x 200, so a scan that stops early would miss entry 40.
  s.bytes[64'000 - 1] = 40;
  s.bytes[64'000] = 100;  // past the visible screen: not used
  const std::string sixel = encode_sixel(s, 2);
  // Entries 0, 15 and 40 become registers 0, 1 and 2: registers are numbered apart from the
  // palette. The closing # shows that a register is selected right after the definitions.
  EXPECT_EQ(sixel.rfind("\x1bP0;1;0q\"1;1;640;400#0;2;0;0;0#1;2;100;100;100#2;2;100;0;0#", 0), 0u)
      << sixel.substr(0, 80);
  // The third definition starts at offset 46 and its own ;2; at 48, so a search from 50 finds only
  // a fourth.
  EXPECT_EQ(sixel.find(";2;", 50), std::string::npos) << "no further colour definitions";
  EXPECT_EQ(sixel.substr(sixel.size() - 2), "\x1b\\");
}

TEST(SixelEncoder, BandsAreSeparatedAndTheLastEndsTheString) {
  // A graphics new line ('-') goes between bands, never after the last:
  // there it would move the terminal's sixel cursor below the image. 200
  // rows end in a band of two, 400 in one of four, 600 in a whole band.
  const Screen chart = test::sample_chart(SAMPLE_FONT_PATH);
  for (int scale : {1, 2, 3}) {
    SCOPED_TRACE(scale);
    const std::string sixel = encode_sixel(chart, scale);
    // Rounds up to whole bands of six rows: 200 rows give 34, 400 give 67 and 600 give 100.
    const int bands = (200 * scale + 5) / 6;
    // Sixel data bytes run from ? to ~, so a minus sign in the stream can only be a separator.
    EXPECT_EQ(std::count(sixel.begin(), sixel.end(), '-'), bands - 1);
    ASSERT_GE(sixel.size(), 3u);
    EXPECT_EQ(sixel.substr(sixel.size() - 2), "\x1b\\");
    EXPECT_NE(sixel[sixel.size() - 3], '-');
    // A graphics carriage return is needed only when another colour follows in the same band, so
    // none belongs at the end.
    EXPECT_NE(sixel[sixel.size() - 3], '$');
  }
}

TEST(SixelEncoder, SampleChartAtScaleThreeFitsIn32KB) {
  EXPECT_LE(encode_sixel(test::sample_chart(SAMPLE_FONT_PATH), 3).size(), 32u * 1024);
}

}  // namespace
}  // namespace kvt
