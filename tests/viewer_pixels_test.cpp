// The built viewer in real terminals that draw pixels (xterm as a VT340
// with sixel graphics, mlterm, kitty): it finds out by itself what the
// terminal draws, shows the chart pixel for pixel at the largest scale that
// fits, and leaves nothing of it behind.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "font_format.h"
#include "support/sample_screens.h"
#include "support/temp_dir.h"
#include "support/tmux_session.h"
#include "support/xvfb_terminal.h"

namespace kvt {
namespace {

class ViewerPixels : public ::testing::Test {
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

  // The shell command a terminal runs: the viewer, which first writes its
  // pid, then its exit status, then a wait that keeps the window open.
  std::string viewer_command() const {
    return "cd '" + dir.path().string() + "' && LANG=C.UTF-8 sh -c 'echo $$ > pid.txt; exec " +
           KVTVIEW_PATH + " sample'; echo $? > status.txt; exec sleep 600";
  }

  int viewer_pid() const {
    std::string pid = test::wait_for_line(dir / "pid.txt");
    return pid.empty() ? -1 : std::stoi(pid);
  }

  // Ends the viewer with SIGTERM; then nothing of the image may stay lit
  // where it was, below the first text lines (the shell's word about it).
  void expect_nothing_left_after_sigterm(const test::ScreenMatch& m, int text_lines_px) {
    const int viewer = viewer_pid();
    ASSERT_GT(viewer, 0);
    kill(viewer, SIGTERM);
    EXPECT_EQ(test::wait_for_line(dir / "status.txt"), "143\n");
    long lit = 0;
    test::RgbImage shot;
    test::wait_until([&] {
      std::string error;
      shot = display.screenshot(error);
      if (shot.empty()) return false;
      lit = 0;
      for (int y = m.y + text_lines_px; y < std::min(shot.height, m.y + 200 * m.scale); ++y)
        for (int x = m.x; x < std::min(shot.width, m.x + 320 * m.scale); ++x)
          if (shot.at(x, y) != Rgb{0, 0, 0}) ++lit;
      return lit == 0;
    });
    if (lit > 0) test::save_png(shot, "/tmp/kvt-viewer-after.png");
    EXPECT_EQ(lit, 0) << "see /tmp/kvt-viewer-after.png";
  }

  test::XvfbDisplay display;
  test::TempDir dir;
  Screen chart;
};

TEST_F(ViewerPixels, XtermShowsTheChartAsSixelPixelsAndLeavesNothingBehind) {
  // 200x80 cells of 6x13 pixels: 1200x1040, so scale 3 (960x600) is the
  // largest that leaves the cursor's line below the image.
  test::Xterm xterm(display, viewer_command());
  ASSERT_GT(xterm.pid(), 0);
  test::ScreenMatch m = display.wait_for_screen(chart, 3);
  ASSERT_TRUE(m.exact() && m.scale == 3) << test::describe(m);
  // Back on the main screen only the shell's "Terminated" and the cursor
  // may be lit, in the first two lines.
  expect_nothing_left_after_sigterm(m, 2 * 13 + 4);
}

// 31 rows of 13 pixels: 403, room for the 400 rows of scale 2 but not for
// the cursor's line below them, to which xterm would scroll the image up.
// Scale 1 is the largest that stays where it was drawn.
TEST_F(ViewerPixels, XtermOfTheExactHeightKeepsTheCursorsLineBelowTheImage) {
  test::Xterm xterm(display, viewer_command(), 200, 31);
  ASSERT_GT(xterm.pid(), 0);
  test::ScreenMatch m = display.wait_for_screen(chart, 1);
  ASSERT_TRUE(m.exact() && m.scale == 1) << test::describe(m);
  EXPECT_LT(m.y, 13) << "the image was scrolled";
}

// kitty (its graphics protocol) and mlterm (sixel), in windows of about
// 1200x900 pixels: the largest scale that fits is 3 for both.
TEST_F(ViewerPixels, KittyAndMltermShowTheChartAsPixelsAndLeaveNothingBehind) {
  for (test::PixelTerminal kind : {test::PixelTerminal::kitty, test::PixelTerminal::mlterm}) {
    const char* program = test::TerminalWindow::program(kind);
    SCOPED_TRACE(program);
    ASSERT_TRUE(std::filesystem::exists(program))
        << program << " is not installed (tools/install-deps.sh test installs it)";
    std::filesystem::remove(dir / "pid.txt");
    std::filesystem::remove(dir / "status.txt");
    test::TerminalWindow window(display, kind, viewer_command());
    ASSERT_GT(window.pid(), 0);
    test::ScreenMatch m = display.wait_for_screen(chart, 3, 20000);
    if (!m.exact() && !window.running() && kind == test::PixelTerminal::kitty)
      GTEST_SKIP() << "kitty cannot run here (it needs OpenGL): " << window.log();
    ASSERT_TRUE(m.exact() && m.scale == 3) << test::describe(m) << "\n" << window.log();
    expect_nothing_left_after_sigterm(m, 100);
  }
}

}  // namespace
}  // namespace kvt
