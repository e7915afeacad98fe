// The built viewer in a real xterm (a VT340 with sixel graphics): it finds
// out by itself that the terminal draws sixels, shows the chart pixel for
// pixel at the largest scale that fits, and leaves nothing of it behind.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <memory>

#include "font_format.h"
#include "support/sample_screens.h"
#include "support/temp_dir.h"
#include "support/tmux_session.h"
#include "support/xvfb_terminal.h"

namespace kvt {
namespace {

class ViewerInXterm : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(display.not_installed()) << display.failure();
    if (!display.running()) GTEST_SKIP() << display.failure();
    std::vector<std::uint8_t> raw = test::read_bytes(SAMPLE_FONT_PATH);
    auto header = header_bytes(FontHeader{});  // 8x8, 95 characters from 32
    std::vector<std::uint8_t> file(header.size() + raw.size());
    std::copy(header.begin(), header.end(), file.begin());
    std::copy(raw.begin(), raw.end(), file.begin() + static_cast<long>(header.size()));
    test::write_bytes(dir / "sample.kvt", file);
    chart = test::sample_chart(SAMPLE_FONT_PATH);
  }

  test::XvfbDisplay display;
  test::TempDir dir;
  Screen chart;
};

TEST_F(ViewerInXterm, ShowsTheChartAsSixelPixelsAndLeavesNothingBehind) {
  // 200x80 cells of 6x13 pixels: 1200x1040, so scale 3 (960x600) is the
  // largest that leaves the cursor's line below the image.
  const std::string cmd = "cd '" + dir.path().string() + "' && LANG=C.UTF-8 " + KVTVIEW_PATH +
                          " sample; echo $? > status.txt; exec sleep 600";
  test::Xterm xterm(display, cmd);
  ASSERT_GT(xterm.pid(), 0);
  test::ScreenMatch m = display.wait_for_screen(chart, 3);
  ASSERT_TRUE(m.exact() && m.scale == 3) << test::describe(m);

  int shell = test::child_of(xterm.pid());
  int viewer = shell > 0 ? test::child_of(shell) : -1;
  ASSERT_GT(viewer, 0);
  kill(viewer, SIGTERM);
  EXPECT_EQ(test::wait_for_line(dir / "status.txt"), "143\n");

  // Back on the main screen nothing of the image is lit: only the shell's
  // "Terminated" and the cursor in the first two lines.
  long lit = 0;
  test::wait_until([&] {
    std::string error;
    test::RgbImage shot = display.screenshot(error);
    if (shot.empty()) return false;
    lit = 0;
    for (int y = 2 * 13 + 4; y < std::min(shot.height, 600); ++y)
      for (int x = 0; x < std::min(shot.width, 960); ++x)
        if (shot.at(x, y) != Rgb{0, 0, 0}) ++lit;
    return lit == 0;
  });
  if (lit > 0) {
    std::string error;
    test::save_png(display.screenshot(error), "/tmp/kvt-viewer-after.png");
  }
  EXPECT_EQ(lit, 0) << "see /tmp/kvt-viewer-after.png";
}

}  // namespace
}  // namespace kvt
