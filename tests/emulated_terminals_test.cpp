// Cell frames as terminal emulators that no one here wrote (pyte, libvterm)
// show them: the real viewer's output on a scripted terminal, and frames of
// many colours in each colour depth, must come back as exactly the screen.
#include "support/emulated_terminals.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>

#include "display/terminal/cell_frame.h"
#include "support/fonts.h"
#include "support/scripted_machine.h"
#include "support/scripted_terminal.h"
#include "support/temp_dir.h"
#include "support/terminal_grid.h"
#include "viewer_run.h"

namespace kvt {
namespace {

struct Emulator {
  const char* name;
  std::function<test::TerminalGrid(std::string_view, int, int, std::string&)> replay;
};

const Emulator emulators[] = {
    {"pyte", test::replay_in_pyte},
    {"libvterm", [](std::string_view bytes, int cols, int rows,
                    std::string&) { return test::replay_in_libvterm(bytes, cols, rows); }},
};

// Replays the bytes in each emulator and compares what it shows with the screen.
void expect_every_emulator_shows(const std::string& bytes, int cols, int rows, CellPattern pattern,
                                 const Screen& screen, ColourDepth depth) {
  for (const Emulator& e : emulators) {
    SCOPED_TRACE(e.name);
    std::string error;
    test::TerminalGrid g = e.replay(bytes, cols, rows, error);
    ASSERT_EQ(error, "");
    ASSERT_EQ(g.cells.size(), static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows));
    EXPECT_EQ(test::compare_with_screen(g, pattern, screen, depth), std::vector<std::string>{});
  }
}

TEST(EmulatedTerminals, TheViewersOwnFramesShowTheChartExactly) {
  test::TempDir dir;
  test::write_bytes(dir / "font.kvt", test::make_font(8, 8, 95, 32));
  ScriptedMachine m(dir.path().string());
  m.tail = "font";
  ASSERT_EQ(run_viewer(m), 0);
  const Screen chart = m.screen_at_key;

  struct Case {
    const char* what;
    std::vector<std::string> env;
    int cols, rows;
    CellPattern pattern;
    ColourDepth depth;
    const char* white;  // the code the chart's white goes out as
  };
  const Case cases[] = {
      {"LANG=C: coloured spaces, 16 colours",
       {"TERM=xterm", "LANG=C"},
       160,
       100,
       CellPattern::spaces,
       ColourDepth::standard16,
       "\x1b[107m"},
      {"half blocks, 256 colours",
       {"TERM=xterm-256color", "LANG=C.UTF-8"},
       100,
       50,
       CellPattern::half_blocks,
       ColourDepth::indexed256,
       "\x1b[38;5;231m"},
      {"quadrants, 24-bit",
       {"TERM=xterm", "COLORTERM=truecolor", "LANG=C.UTF-8"},
       50,
       44,
       CellPattern::quadrants,
       ColourDepth::direct24,
       "\x1b[38;2;255;255;255m"},
      {"braille, 16 colours",
       {"TERM=xterm", "LANG=C.UTF-8"},
       60,
       30,
       CellPattern::braille,
       ColourDepth::standard16,
       "\x1b[97m"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::ScriptedTerminalRun run;
    run.argv = {KVTVIEW_PATH, "font"};
    run.cwd = dir.path().string();
    run.env = c.env;
    run.cols = c.cols;
    run.rows = c.rows;
    run.answer = "\x1b[?62;22c";
    test::ScriptedTerminalResult r = test::run_in_scripted_terminal(run);
    ASSERT_FALSE(r.timed_out);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    const std::string picture = test::picture_part(r.output);
    ASSERT_NE(picture.find(c.white), std::string::npos) << "not the case it claims to be";
    if (c.pattern != CellPattern::spaces) {
      ASSERT_EQ(choose_pattern(chart, c.cols, c.rows), c.pattern);
    }
    expect_every_emulator_shows(picture, c.cols, c.rows, c.pattern, chart, c.depth);
  }
}

// Lit pixels at random in blocks of 8x8 of one colour each, so that every
// cell of every pattern has one colour, and the blocks all 255 of them.
Screen coloured_screen() {
  Screen s;
  std::uint32_t x = 2463534242u;
  for (std::size_t y = 0; y < Screen::height; ++y) {
    for (std::size_t col = 0; col < Screen::width; ++col) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      if (x % 3 != 0) continue;
      s.bytes[y * Screen::width + col] =
          static_cast<std::uint8_t>(1 + (col / 8 * 7 + y / 8 * 41) % 255);
    }
  }
  return s;
}

TEST(EmulatedTerminals, FramesOfEveryColourInEachDepth) {
  const Screen screen = coloured_screen();
  struct Case {
    CellPattern pattern;
    int cols, rows;
  };
  const Case cases[] = {
      {CellPattern::spaces, 120, 60},
      {CellPattern::half_blocks, 120, 60},
      {CellPattern::quadrants, 100, 50},
      {CellPattern::braille, 80, 50},
  };
  for (ColourDepth depth :
       {ColourDepth::standard16, ColourDepth::indexed256, ColourDepth::direct24}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "pattern " << static_cast<int>(c.pattern) << ", depth "
                                      << static_cast<int>(depth));
      // A frame drawn over leftovers of another, as after a resize.
      std::string junk = "\x1b[41m";
      for (int r = 0; r < c.rows; ++r)
        junk += "\x1b[" + std::to_string(r + 1) + ";1H" +
                std::string(static_cast<std::size_t>(c.cols), 'X');
      const std::string bytes = junk + encode_frame(screen, c.pattern, c.cols, c.rows, depth);
      expect_every_emulator_shows(bytes, c.cols, c.rows, c.pattern, screen, depth);
    }
  }
}

}  // namespace
}  // namespace kvt
