// The finer solid symbols in the real terminals the profile says draw them
// themselves: every sextant pattern, and the viewer's chart where it picks
// them, read back from screenshots at the centre of each cell's parts. No
// font here has these symbols, so a terminal that had to take them from
// one would show empty boxes or nothing; and a font's blocks rarely meet
// the cell's edges as the patterns need.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "display/terminal/cell_frame.h"
#include "display/vga_palette.h"
#include "support/cell_pixels.h"
#include "support/required_tools.h"
#include "support/sample_screens.h"
#include "support/temp_dir.h"
#include "support/tmux_session.h"
#include "support/wayland_terminal.h"
#include "support/xvfb_terminal.h"

namespace kvt {
namespace {

using test::CellGrid;
using test::find_grid;
using test::wrong_parts;

constexpr int pattern_cols = 16;
constexpr int pattern_rows = 5;  // 64 sextant patterns and the full first and last cells

class CellSymbolsPixels : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(display.not_installed()) << display.failure();
    if (!display.running()) KVT_CANNOT_RUN(display.failure());
    // The terminal's shell (as nobody, for foot in cage) reads the frame
    // and writes its files here.
    std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
    patterns = test::every_pattern_screen(2, 3, pattern_cols);
    const std::string frame =
        "\x1b[?25l\x1b[H\x1b[2J" +
        encode_frame(patterns, CellPattern::sextants, pattern_cols, pattern_rows) + "\x1b[H";
    test::write_bytes(dir / "patterns.bin", {frame.begin(), frame.end()});
  }

  // The command that shows the frame and waits.
  std::string show_patterns() const {
    return "cat '" + (dir / "patterns.bin") + "'; exec sleep 600";
  }

  // Waits for every sextant pattern on the screen (below the pixel row
  // that top gives for a screenshot), exact in each part; returns the grid
  // it lies on.
  std::optional<CellGrid> expect_patterns(const std::string& log,
                                          int (*top)(const test::RgbImage&) = nullptr) {
    std::optional<CellGrid> grid;
    std::vector<std::string> wrong = {"no screenshot"};
    test::RgbImage shot;
    test::wait_until([&] {
      std::string error;
      shot = display.screenshot(error);
      if (shot.empty()) return false;
      grid = find_grid(shot, pattern_cols, pattern_rows, top ? top(shot) : 0);
      if (!grid) {
        wrong = {"the lit area is no grid of " + std::to_string(pattern_cols) + "x" +
                 std::to_string(pattern_rows) + " cells"};
        return false;
      }
      wrong = wrong_parts(shot, *grid, patterns, {2, 3}, pattern_cols, pattern_rows);
      return wrong.empty();
    });
    if (!wrong.empty()) test::save_png(shot, "/tmp/kvt-sextants.png");
    EXPECT_EQ(wrong, std::vector<std::string>{}) << "see /tmp/kvt-sextants.png\n" << log;
    return wrong.empty() ? grid : std::nullopt;
  }

  test::XvfbDisplay display;
  test::TempDir dir;
  Screen patterns;
};

// VTE as in GNOME Terminal, tilix, terminator and xfce4-terminal: sakura.
// VTE sets VTE_VERSION for its shell, which tells the viewer it draws the
// sextants; in 100x34 cells the chart fits no half blocks or quadrants
// (88 pixel rows) but fits sextants (three a cell), which the viewer picks
// over braille.
TEST_F(CellSymbolsPixels, VteDrawsEverySextantAndTheViewerPicksThem) {
  ASSERT_TRUE(std::filesystem::exists("/usr/bin/sakura"))
      << "sakura is not installed (tools/install-deps.sh test installs it)";
  test::write_bytes(dir / "sample.kvt", test::sample_kvt_font(SAMPLE_FONT_PATH));
  const Screen chart = test::sample_chart(SAMPLE_FONT_PATH);

  const std::string script = dir / "run.sh";
  const std::string text = "#!/bin/sh\ncd '" + dir.path().string() + "' && cat patterns.bin && " +
                           "while [ ! -e go ]; do sleep 0.05; done; " +
                           "LANG=C.UTF-8 sh -c 'echo $$ > pid.txt; exec " + KVTVIEW_PATH +
                           " sample'; echo $? > status.txt; exec sleep 600\n";
  test::write_bytes(script, {text.begin(), text.end()});
  chmod(script.c_str(), 0755);
  const int sakura =
      display.start_client({"/usr/bin/sakura", "--columns", "100", "--rows", "34", "-e", script});
  ASSERT_GT(sakura, 0);
  const std::optional<CellGrid> grid = expect_patterns(display.client_log("sakura"));
  ASSERT_TRUE(grid);

  test::write_bytes(dir / "go", {});
  std::vector<std::string> wrong;
  test::RgbImage shot;
  test::wait_until([&] {
    std::string error;
    shot = display.screenshot(error);
    wrong = shot.empty() ? std::vector<std::string>{"no screenshot"}
                         : wrong_parts(shot, *grid, chart, {2, 3}, 100, 34);
    return wrong.empty();
  });
  if (!wrong.empty()) test::save_png(shot, "/tmp/kvt-vte-chart.png");
  EXPECT_EQ(wrong, std::vector<std::string>{})
      << "the chart is not in sextants; see /tmp/kvt-vte-chart.png";
  const std::string pid = test::wait_for_line(dir / "pid.txt");
  ASSERT_FALSE(pid.empty());
  kill(std::stoi(pid), SIGTERM);
  EXPECT_EQ(test::wait_for_line(dir / "status.txt"), "143\n");
}

TEST_F(CellSymbolsPixels, FootDrawsEverySextant) {
  test::FootInCage foot(display, show_patterns(), dir.path().string());
  ASSERT_FALSE(foot.not_installed()) << foot.failure();
  ASSERT_TRUE(foot.running()) << foot.failure();
  expect_patterns(foot.log());
}

TEST_F(CellSymbolsPixels, KittyDrawsEverySextant) {
  const char* program = test::TerminalWindow::program(test::PixelTerminal::kitty);
  ASSERT_TRUE(std::filesystem::exists(program))
      << program << " is not installed (tools/install-deps.sh test installs it)";
  test::TerminalWindow kitty(display, test::PixelTerminal::kitty, show_patterns());
  ASSERT_GT(kitty.pid(), 0);
  test::wait_until([&] {
    std::string error;
    test::RgbImage shot = display.screenshot(error);
    return !kitty.running() || (!shot.empty() && find_grid(shot, pattern_cols, pattern_rows));
  });
  if (!kitty.running()) KVT_CANNOT_RUN("kitty cannot run here (it needs OpenGL): " + kitty.log());
  expect_patterns(kitty.log());
}

// Konsole 22.12, which sets KONSOLE_VERSION for its shell, white on black
// with no menu bar or scroll bar; its toolbar stays above the text.
TEST_F(CellSymbolsPixels, KonsoleDrawsEverySextant) {
  ASSERT_TRUE(std::filesystem::exists("/usr/bin/konsole"))
      << "Konsole is not installed (tools/install-deps.sh test installs it)";
  const std::string profiles = display.home() + "/.local/share/konsole";
  std::filesystem::create_directories(profiles);
  const std::string profile =
      "[Appearance]\nColorScheme=WhiteOnBlack\n[General]\nName=kvt\nParent=FALLBACK/\n"
      "[Scrolling]\nScrollBarPosition=2\n";
  test::write_bytes(profiles + "/kvt.profile", {profile.begin(), profile.end()});
  const std::string script = dir / "show.sh";
  // It names its version for the shell, which the viewer's table reads.
  const std::string text = "#!/bin/sh\necho \"$KONSOLE_VERSION\" > '" + (dir / "version.txt") +
                           "'\n" + show_patterns() + "\n";
  test::write_bytes(script, {text.begin(), text.end()});
  chmod(script.c_str(), 0755);
  const int konsole = display.start_client({"/usr/bin/konsole", "--nofork", "--hide-menubar",
                                            "--hide-tabbar", "--profile", "kvt", "-e", script});
  ASSERT_GT(konsole, 0);
  // The text begins below the first row, under the toolbar, that is black
  // across the window's left part.
  expect_patterns(display.client_log("konsole"), [](const test::RgbImage& shot) {
    for (int y = 0; y < shot.height; ++y) {
      bool black = true;
      for (int x = 0; x < std::min(shot.width, 400) && black; ++x)
        black = shot.at(x, y).r < 40 && shot.at(x, y).g < 40 && shot.at(x, y).b < 40;
      if (black) return y;
    }
    return 0;
  });
  const std::string version = test::wait_for_line(dir / "version.txt");
  EXPECT_GE(std::atol(version.c_str()), 221200) << version;
}

}  // namespace
}  // namespace kvt
