// The built viewer in real terminals that draw pixels (xterm as a VT340
// with sixel graphics, mlterm, kitty): it finds out by itself what the
// terminal draws, shows the chart pixel for pixel at the largest scale that
// fits, and leaves nothing of it behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iostream>
#include <memory>

#include "support/required_tools.h"
#include "support/run_program.h"
#include "support/sample_screens.h"
#include "support/temp_dir.h"
#include "support/tmux_session.h"
#include "support/wayland_terminal.h"
#include "support/xvfb_terminal.h"

namespace kvt {
namespace {

// The sample font as a KVT font in a folder of the test's own, and the
// viewer run on it.
class SampleFontRun : public ::testing::Test {
 protected:
  void SetUp() override {
    test::write_bytes(dir / "sample.kvt", test::sample_kvt_font(SAMPLE_FONT_PATH));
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

  test::TempDir dir;
  Screen chart;
};

class ViewerPixels : public SampleFontRun {
 protected:
  void SetUp() override {
    ASSERT_FALSE(display.not_installed()) << display.failure();
    if (!display.running()) KVT_CANNOT_RUN(display.failure());
    SampleFontRun::SetUp();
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

  // A screenshot once the screen has stopped changing.
  test::RgbImage settled_screenshot() const {
    std::string error;
    test::RgbImage shot;
    test::wait_until([&] {
      test::RgbImage next = display.screenshot(error);
      const bool same = !next.empty() && next.rgb == shot.rgb;
      shot = std::move(next);
      return same;
    });
    return shot;
  }

  // The top left of the screen, the first lines of xterm's "fixed" font
  // after its border of 2 pixels, as they were before.
  void expect_lines_as_before(const test::RgbImage& before, int height, int width) const {
    const auto differ = [&](const test::RgbImage& shot) {
      if (shot.empty() || before.empty()) return true;
      for (int y = 0; y < 2 + height; ++y)
        for (int x = 0; x < 2 + width; ++x)
          if (!(shot.at(x, y) == before.at(x, y))) return true;
      return false;
    };
    std::string error;
    test::RgbImage after;
    test::wait_until([&] {
      after = display.screenshot(error);
      return !differ(after);
    });
    if (differ(after)) test::save_png(after, "/tmp/kvt-lines-after.png");
    EXPECT_FALSE(differ(after)) << "see /tmp/kvt-lines-after.png";
  }

  test::XvfbDisplay display;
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

// xterm keeps the cursor's row in view when its window changes size, on
// the alternate screen too, and scrolls the main screen with it: a frame
// that left its hidden cursor on the last row would lose the user's lines
// to a shrink and a grow. Resized from outside while the picture is shown,
// the picture follows each size and the lines printed before the viewer
// are where they were once it has gone.
TEST_F(ViewerPixels, XtermShrunkAndGrownKeepsTheLinesPrintedBeforeTheViewer) {
  const std::string cmd = "cd '" + dir.path().string() +
                          "' && printf 'line one\\nline two\\nline three\\n'; tty > tty.txt; "
                          "touch ready; while [ ! -e go ]; do sleep 0.05; done; " +
                          viewer_command();
  test::Xterm xterm(display, cmd, 200, 80, false, true);
  ASSERT_GT(xterm.pid(), 0);
  ASSERT_TRUE(test::wait_until([&] { return std::filesystem::exists(dir / "ready"); }));
  const std::string tty = test::wait_for_line(dir / "tty.txt");
  ASSERT_FALSE(tty.empty());
  const test::RgbImage before = settled_screenshot();
  test::write_bytes(dir / "go", {});
  test::ScreenMatch m = display.wait_for_screen(chart, 3);
  ASSERT_TRUE(m.exact() && m.scale == 3) << test::describe(m);
  // 30 rows of 13 pixels take scale 1 only; 80 rows scale 3 again.
  for (const auto& [rows, scale] : {std::pair{30, 1}, std::pair{80, 3}}) {
    SCOPED_TRACE(rows);
    const std::string resize = "\x1b[8;" + std::to_string(rows) + ";200t";
    std::ofstream(tty.substr(0, tty.find('\n'))) << resize << std::flush;
    m = display.wait_for_screen(chart, scale);
    ASSERT_TRUE(m.exact() && m.scale == scale) << test::describe(m);
  }
  const int viewer = viewer_pid();
  ASSERT_GT(viewer, 0);
  kill(viewer, SIGTERM);
  EXPECT_EQ(test::wait_for_line(dir / "status.txt"), "143\n");
  expect_lines_as_before(before, 3 * 13, 20 * 6);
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
    const test::RgbImage before = settled_screenshot();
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
  const test::RgbImage before = settled_screenshot();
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
    // Debian 13 has no mlterm: where apt has no version of it to install
    // (it shows none), kitty alone is checked here, and the test says so.
    test::ProgramRun apt;
    apt.argv = {"/usr/bin/apt-cache", "show", "--no-all-versions", "mlterm"};
    if (kind == test::PixelTerminal::mlterm && !std::filesystem::exists(program) &&
        std::filesystem::exists(apt.argv[0]) &&
        test::run_program(apt).out.find("Package: mlterm") == std::string::npos) {
      std::cout << "mlterm: not checked, for this Debian release has no mlterm package\n";
      continue;
    }
    ASSERT_TRUE(std::filesystem::exists(program))
        << program << " is not installed (tools/install-deps.sh test installs it)";
    std::filesystem::remove(dir / "pid.txt");
    std::filesystem::remove(dir / "status.txt");
    test::TerminalWindow window(display, kind, viewer_command());
    ASSERT_GT(window.pid(), 0);
    test::ScreenMatch m = display.wait_for_screen(chart, 3, 20000);
    if (!m.exact() && !window.running() && kind == test::PixelTerminal::kitty)
      KVT_CANNOT_RUN("kitty cannot run here (it needs OpenGL): " + window.log());
    ASSERT_TRUE(m.exact() && m.scale == 3) << test::describe(m) << "\n" << window.log();
    expect_nothing_left_after_sigterm(m, 100);
  }
}

// foot answers its window's size as its image limit, and cage grows
// foot's window to fill its output, as it does right after foot starts:
// the viewer, started in a small window, asks again when it grows and
// draws at the largest scale the grown window allows, every pixel as
// drawn in memory.
TEST_F(ViewerPixels, FootGrownAfterTheStartShowsTheScaleTheGrownWindowAllows) {
  const std::string cmd =
      "tty > tty.txt; while [ ! -e go ]; do sleep 0.05; done; " + viewer_command();
  test::FootInCage foot(display, cmd, dir.path().string());
  ASSERT_FALSE(foot.not_installed()) << foot.failure();
  ASSERT_TRUE(foot.running()) << foot.failure();
  const std::string tty = test::wait_for_line(dir / "tty.txt");
  ASSERT_FALSE(tty.empty()) << foot.log();
  // 760x480 pixels take scale 2 only, with the line below the image.
  ASSERT_TRUE(foot.resize_output(760, 480));
  const auto window_pixels = [&] {
    winsize ws{};
    const int fd = open(tty.substr(0, tty.find('\n')).c_str(), O_RDONLY | O_NOCTTY);
    if (fd >= 0) ioctl(fd, TIOCGWINSZ, &ws);
    if (fd >= 0) close(fd);
    return std::pair<int, int>{ws.ws_xpixel, ws.ws_ypixel};
  };
  // foot fills the output but for its padding of 2 and a part of a cell
  // of 7x14 (its own first size, 693x490, is not that).
  ASSERT_TRUE(test::wait_until([&] {
    const auto [w, h] = window_pixels();
    return w >= 760 - 4 - 7 && w <= 760 && h >= 480 - 4 - 14 && h <= 480;
  })) << window_pixels().first
      << "x" << window_pixels().second << "\n"
      << foot.log();
  test::write_bytes(dir / "go", {});
  test::ScreenMatch m = display.wait_for_screen(chart, 2, 20000);
  ASSERT_TRUE(m.exact() && m.scale == 2) << test::describe(m) << "\n" << foot.log();
  // 1400x1000 take scale 4 (1280x800), not 5 (1600x1000).
  ASSERT_TRUE(foot.resize_output(1400, 1000));
  m = display.wait_for_screen(chart, 4, 20000);
  EXPECT_TRUE(m.exact() && m.scale == 4) << test::describe(m) << "\n" << foot.log();
  const int viewer = viewer_pid();
  ASSERT_GT(viewer, 0);
  kill(viewer, SIGTERM);
  EXPECT_EQ(test::wait_for_line(dir / "status.txt"), "143\n");
}

}  // namespace
}  // namespace kvt
