// The sixel image as a real xterm draws it, compared pixel for pixel with
// the screen.
#include <gtest/gtest.h>

#include <memory>

#include "display/terminal/sixel_encoder.h"
#include "support/required_tools.h"
#include "support/sample_screens.h"
#include "support/temp_dir.h"
#include "support/xvfb_terminal.h"

namespace kvt {
namespace {

class XtermPixels : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(display.not_installed()) << display.failure();
    if (!display.running()) KVT_CANNOT_RUN(display.failure());
  }

  // Has xterm show the bytes from its top left with the cursor hidden, as
  // the viewer does, and then wait.
  void show(const std::string& bytes) {
    const std::string file = dir / "frame.bin";
    const std::string all = "\x1b[?25l\x1b[H" + bytes;
    test::write_bytes(file, {all.begin(), all.end()});
    xterm = std::make_unique<test::Xterm>(display, "cat '" + file + "'; exec sleep 600");
    ASSERT_GT(xterm->pid(), 0);
  }

  test::XvfbDisplay display;
  test::TempDir dir;
  std::unique_ptr<test::Xterm> xterm;
};

TEST_F(XtermPixels, ShowsTheSampleChartAtScaleThree) {
  const Screen chart = test::sample_chart(SAMPLE_FONT_PATH);
  show(encode_sixel(chart, 3));
  test::ScreenMatch m = display.wait_for_screen(chart, 3);
  ASSERT_TRUE(m.exact() && m.scale == 3) << test::describe(m);

  // One screen pixel off is nine screenshot pixels off.
  Screen changed = chart;
  changed.bytes[320 * 40 + 40] ^= 15;
  std::string error;
  test::RgbImage shot = display.screenshot(error);
  ASSERT_FALSE(shot.empty()) << error;
  test::ScreenMatch off = test::find_screen(shot, changed);
  EXPECT_EQ(off.mismatches, 9) << test::describe(off);
  EXPECT_EQ(off.x, m.x);
}

TEST_F(XtermPixels, ShowsEveryPaletteColour) {
  const Screen colours = test::every_colour_screen();
  show(encode_sixel(colours, 2));
  test::ScreenMatch m = display.wait_for_screen(colours, 2);
  EXPECT_TRUE(m.exact() && m.scale == 2) << test::describe(m);
}

}  // namespace
}  // namespace kvt
