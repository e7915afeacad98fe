// The built viewer in real terminals that draw pixels (xterm as a VT340
// with sixel graphics, mlterm, kitty): it finds out by itself what the
// terminal draws, shows the chart pixel for pixel at the largest scale that
// fits, and leaves nothing of it behind.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>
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

// GNU screen (with `altscreen on`) in xterm, on a dark and on a light
// background, LANG=C so that each cell is one pixel: every cell of the
// chart is its pixel, lit white or painted black (screen erases with the
// terminal's own background, white on the light one), and after the key
// the lines printed before the viewer are where they were.
TEST_F(ViewerPixels, GnuScreenInXtermPaintsTheBlackAndGivesTheLinesBack) {
  const std::string sockets = dir / "screen";
  std::filesystem::create_directory(sockets);
  std::filesystem::permissions(sockets, std::filesystem::perms::owner_all);
  const std::string rc = dir / "screenrc";
  const std::string rc_text = "startup_message off\nautodetach off\naltscreen on\n";
  test::write_bytes(rc, {rc_text.begin(), rc_text.end()});
  for (bool light : {false, true}) {
    SCOPED_TRACE(light ? "light" : "dark");
    for (const char* f : {"ready", "go", "status.txt"}) std::filesystem::remove(dir / f);
    const std::string session = light ? "kvtlight" : "kvtdark";
    const std::string inner =
        "printf 'line one\\nline two\\n'; touch ready; "
        "while [ ! -e go ]; do sleep 0.05; done; " +
        std::string(KVTVIEW_PATH) + " sample; echo $? > status.txt; exec sleep 600";
    std::string cmd = "cd '" + dir.path().string() + "' && SCREENDIR=" + sockets;
    cmd += " LANG=C TERM=xterm screen -c " + rc;
    cmd += " -S " + session;
    cmd += " sh -c \"" + inner + "\"";
    test::Xterm xterm(display, cmd, 100, 90, light);
    ASSERT_GT(xterm.pid(), 0);
    ASSERT_TRUE(test::wait_until([&] { return std::filesystem::exists(dir / "ready"); }));
    std::string error;
    // The two lines, drawn: the screenshot stops changing.
    test::RgbImage before;
    test::wait_until([&] {
      test::RgbImage shot = display.screenshot(error);
      const bool same = !shot.empty() && shot.rgb == before.rgb;
      before = shot;
      return same;
    });
    test::write_bytes(dir / "go", {});
    // "fixed" is 6x13; the text starts after xterm's border of 2 pixels.
    const auto wrong_cells = [&](const test::RgbImage& shot) {
      int wrong = 0;
      for (int y = 0; y < 88; ++y)
        for (int x = 0; x < 80; ++x) {
          const Rgb p = shot.at(2 + x * 6 + 3, 2 + y * 13 + 6);
          const int sum = p.r + p.g + p.b;
          const bool lit =
              chart.pixel(static_cast<std::size_t>(x), static_cast<std::size_t>(y)) != 0;
          if (lit ? sum < 600 : sum > 150) ++wrong;
        }
      return wrong;
    };
    test::RgbImage shot;
    int wrong = -1;
    test::wait_until([&] {
      shot = display.screenshot(error);
      wrong = shot.empty() ? -1 : wrong_cells(shot);
      return wrong == 0;
    });
    if (wrong != 0) test::save_png(shot, "/tmp/kvt-screen-picture.png");
    EXPECT_EQ(wrong, 0) << "cells not as drawn; see /tmp/kvt-screen-picture.png";
    const std::string screen_cmd = "SCREENDIR=" + sockets + " screen -S ";
    const std::string key = screen_cmd + session + " -X stuff x";
    EXPECT_EQ(std::system(key.c_str()), 0);
    EXPECT_EQ(test::wait_for_line(dir / "status.txt"), "0\n");
    // The first lines as they were before the viewer.
    const auto lines_differ = [&](const test::RgbImage& a, const test::RgbImage& b) {
      if (a.empty() || b.empty()) return true;
      for (int y = 0; y < 2 + 2 * 13; ++y)
        for (int x = 0; x < 2 + 20 * 6; ++x)
          if (!(a.at(x, y) == b.at(x, y))) return true;
      return false;
    };
    test::RgbImage after;
    test::wait_until([&] {
      after = display.screenshot(error);
      return !lines_differ(before, after);
    });
    if (lines_differ(before, after)) test::save_png(after, "/tmp/kvt-screen-after.png");
    EXPECT_FALSE(lines_differ(before, after)) << "see /tmp/kvt-screen-after.png";
    const std::string quit = screen_cmd + session + " -X quit";
    EXPECT_EQ(std::system(quit.c_str()), 0);
  }
}

// st keeps no scrollback and acts on queries it does not know (the sixel
// one scrolls its screen): asked on its alternate screen, the user's lines
// stay where they were. The viewer is ended by SIGTERM, the same way out
// as the key's.
TEST_F(ViewerPixels, StKeepsTheLinesPrintedBeforeTheViewer) {
  ASSERT_TRUE(std::filesystem::exists("/usr/bin/st"))
      << "st is not installed (tools/install-deps.sh test installs stterm)";
  const std::string cmd = "cd '" + dir.path().string() +
                          "' && printf 'line one\\nline two\\nline three\\n'; touch ready; "
                          "while [ ! -e go ]; do sleep 0.05; done; " +
                          viewer_command();
  const int st = display.start_client({"/usr/bin/st", "-g", "100x40+0+0", "-f",
                                       "DejaVu Sans Mono:pixelsize=14", "-e", "/bin/sh", "-c", cmd},
                                      {"TERM=st-256color"});
  ASSERT_GT(st, 0);
  ASSERT_TRUE(test::wait_until([&] { return std::filesystem::exists(dir / "ready"); }));
  std::string error;
  test::RgbImage before;
  test::wait_until([&] {
    test::RgbImage shot = display.screenshot(error);
    const bool same = !shot.empty() && shot.rgb == before.rgb;
    before = shot;
    return same;
  });
  test::write_bytes(dir / "go", {});
  const int viewer = viewer_pid();
  ASSERT_GT(viewer, 0);
  // The picture up: the screen changed.
  EXPECT_TRUE(test::wait_until([&] {
    test::RgbImage shot = display.screenshot(error);
    return !shot.empty() && shot.rgb != before.rgb;
  }));
  kill(viewer, SIGTERM);
  EXPECT_EQ(test::wait_for_line(dir / "status.txt"), "143\n");
  // The first three lines as they were.
  const auto lines_differ = [&](const test::RgbImage& a) {
    if (a.empty()) return true;
    for (int y = 0; y < 3 * 17; ++y)
      for (int x = 0; x < 200; ++x)
        if (!(a.at(x, y) == before.at(x, y))) return true;
    return false;
  };
  test::RgbImage after;
  test::wait_until([&] {
    after = display.screenshot(error);
    return !lines_differ(after);
  });
  if (lines_differ(after)) test::save_png(after, "/tmp/kvt-st-after.png");
  EXPECT_FALSE(lines_differ(after)) << "see /tmp/kvt-st-after.png";
  display.end_client(st);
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
