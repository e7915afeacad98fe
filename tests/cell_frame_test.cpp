#include "display/terminal/cell_frame.h"

#include <gtest/gtest.h>

#include <initializer_list>

#include "display/vga_palette.h"
#include "support/sample_screens.h"
#include "support/terminal_grid.h"

namespace kvt {
namespace {

Screen with_lit(std::initializer_list<std::pair<int, int>> pixels, std::uint8_t colour = 15) {
  Screen s;
  for (auto [x, y] : pixels)
    s.bytes[320 * static_cast<std::size_t>(y) + static_cast<std::size_t>(x)] = colour;
  return s;
}

// The default palette's hardware levels are 6-bit; 8-bit values are
// v * 255 / 63 rounded, so 21 is 85, 42 is 170 and 63 is 255.
TEST(VgaPalette, EntriesFromTheirSixBitLevels) {
  const std::pair<int, Rgb> entries[] = {
      {0, {0, 0, 0}},          // black
      {1, {0, 0, 170}},        // blue (0, 0, 42)
      {6, {170, 85, 0}},       // brown (42, 21, 0)
      {7, {170, 170, 170}},    // light grey (42, 42, 42)
      {15, {255, 255, 255}},   // white (63, 63, 63), the viewer's ink
      {16, {0, 0, 0}},         // the grey ramp from 0
      {20, {57, 57, 57}},      // grey 14
      {31, {255, 255, 255}},   // to 63
      {32, {0, 0, 255}},       // bright blue (0, 0, 63)
      {100, {182, 255, 255}},  // pale cyan (45, 63, 63)
      {200, {32, 32, 65}},     // dark, half-saturated blue (8, 8, 16)
      {248, {0, 0, 0}},        // the last eight are black
  };
  for (const auto& [index, rgb] : entries) EXPECT_EQ(vga_palette()[index], rgb) << index;
}

constexpr CellPatterns with_solid = symbol_patterns | pattern_bit(CellPattern::sextants);
constexpr CellPatterns with_octants = with_solid | pattern_bit(CellPattern::octants);

TEST(CellFrame, ChoosesTheLeastDensePatternThatFits) {
  struct Case {
    const char* what;
    Screen screen;
    int cols, rows;
    CellPattern pattern;
    CellPatterns allowed = symbol_patterns;
  };
  const Case cases[] = {
      {"blank screen", Screen{}, 10, 5, CellPattern::half_blocks},
      {"chart of 8x8 in a big terminal", with_lit({{79, 87}}), 80, 44, CellPattern::half_blocks},
      {"one row too few: quadrants are no shorter", with_lit({{79, 87}}), 80, 43,
       CellPattern::braille},
      {"one column too few for half blocks", with_lit({{79, 87}}), 79, 44, CellPattern::quadrants},
      {"only braille fits", with_lit({{79, 87}}), 40, 22, CellPattern::braille},
      {"nothing fits: the densest", with_lit({{79, 87}}), 39, 22, CellPattern::braille},
      {"sextants before braille where they fit", with_lit({{79, 87}}), 80, 30,
       CellPattern::sextants, with_solid},
      {"one row too few for sextants", with_lit({{79, 87}}), 80, 29, CellPattern::braille,
       with_solid},
      {"octants before braille, as dense", with_lit({{79, 87}}), 40, 22, CellPattern::octants,
       with_octants},
      {"nothing fits: octants, the densest solid", with_lit({{79, 87}}), 39, 22,
       CellPattern::octants, with_octants},
      {"half blocks still first", with_lit({{79, 87}}), 80, 44, CellPattern::half_blocks,
       with_octants},
      {"quadrants before sextants", with_lit({{79, 87}}), 79, 44, CellPattern::quadrants,
       with_octants},
      {"full screen in 320x100", with_lit({{319, 199}}), 320, 100, CellPattern::half_blocks},
      {"no UTF-8: spaces, one pixel a cell, even where nothing fits", with_lit({{79, 87}}), 40, 22,
       CellPattern::spaces, spaces_only},
      {"half blocks only", with_lit({{79, 87}}), 40, 22, CellPattern::half_blocks,
       pattern_bit(CellPattern::half_blocks)},
      {"pixels past the visible screen do not count",
       [] {
         Screen s;
         s.bytes[64'500] = 15;
         return s;
       }(),
       10, 5, CellPattern::half_blocks},
  };
  for (const Case& c : cases)
    EXPECT_EQ(choose_pattern(c.screen, c.cols, c.rows, c.allowed), c.pattern) << c.what;
}

Screen pseudo_random_screen(bool many_colours) {
  Screen s;
  std::uint32_t x = 12345;
  for (std::size_t i = 0; i < Screen::visible_bytes; ++i) {
    x = x * 1103515245 + 12345;
    if ((x >> 16) % 3 == 0)
      s.bytes[i] = many_colours ? static_cast<std::uint8_t>(1 + (x >> 8) % 255) : 15;
  }
  return s;
}

TEST(CellFrame, EveryPatternShowsTheScreenExactly) {
  struct Case {
    CellPattern pattern;
    bool many_colours;  // only half blocks can show two colours in one cell
    int cols, rows;
    ColourDepth depth = ColourDepth::direct24;
  };
  const Case cases[] = {
      {CellPattern::spaces, true, 320, 200},
      {CellPattern::spaces, true, 100, 30},
      {CellPattern::spaces, false, 80, 24, ColourDepth::standard16},
      {CellPattern::half_blocks, false, 100, 30, ColourDepth::standard16},
      {CellPattern::braille, false, 61, 17, ColourDepth::indexed256},
      {CellPattern::half_blocks, true, 320, 100},
      {CellPattern::half_blocks, true, 100, 30},
      {CellPattern::half_blocks, false, 400, 120},
      {CellPattern::quadrants, false, 160, 100},
      {CellPattern::quadrants, false, 70, 20},
      {CellPattern::braille, false, 160, 50},
      {CellPattern::braille, false, 61, 17},
      {CellPattern::sextants, false, 160, 67},
      {CellPattern::sextants, false, 61, 17, ColourDepth::standard16},
      {CellPattern::octants, false, 160, 50},
      {CellPattern::octants, false, 61, 17, ColourDepth::indexed256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.pattern) << " " << c.cols << "x" << c.rows
                                    << " depth " << static_cast<int>(c.depth));
    Screen screen = pseudo_random_screen(c.many_colours);
    // Leftovers of an earlier picture must be cleared by the frame.
    std::string junk = "\x1b[41m";
    for (int r = 0; r < c.rows; ++r)
      junk += "\x1b[" + std::to_string(r + 1) + ";1H" + std::string(c.cols, 'X');
    test::TerminalGrid g =
        test::play(junk + encode_frame(screen, c.pattern, c.cols, c.rows, c.depth), c.cols, c.rows);
    EXPECT_EQ(test::compare_with_screen(g, c.pattern, screen), std::vector<std::string>{});
    PatternSize s = pattern_size(c.pattern);
    for (int r = 0; r < c.rows; ++r)
      for (int col = 0; col < c.cols; ++col)
        if (col >= 320 / s.width || r >= 200 / s.height) {
          ASSERT_EQ(g.at(col, r).ch, U' ') << col << "," << r;
          ASSERT_TRUE(!g.at(col, r).bg || *g.at(col, r).bg == (Rgb{0, 0, 0}));
        }
  }
}

// Each of the 64 sextant and 256 octant patterns, in a colour of its own:
// its character (an older one where Unicode has that, the opposite drawn
// black on the colour where only a character that fewer terminals draw
// has it), read back by a decoder that knows the characters by their
// Unicode names.
TEST(CellFrame, EverySextantAndOctantPattern) {
  for (const auto& [pattern, height] :
       {std::pair{CellPattern::sextants, 3}, std::pair{CellPattern::octants, 4}}) {
    SCOPED_TRACE(height);
    const Screen screen = test::every_pattern_screen(2, height, 16);
    for (ColourDepth depth :
         {ColourDepth::direct24, ColourDepth::indexed256, ColourDepth::standard16}) {
      const test::TerminalGrid g = test::play(encode_frame(screen, pattern, 16, 20, depth), 16, 20);
      EXPECT_EQ(test::compare_with_screen(g, pattern, screen, depth), std::vector<std::string>{});
    }
  }
  // Code points as Unicode names them: the first and last of each set.
  const auto first_char = [](CellPattern p, std::initializer_list<std::pair<int, int>> pixels) {
    return test::play(encode_frame(with_lit(pixels), p, 1, 1), 1, 1).at(0, 0).ch;
  };
  EXPECT_EQ(first_char(CellPattern::sextants, {{0, 0}}), U'\U0001FB00');  // SEXTANT-1
  EXPECT_EQ(first_char(CellPattern::sextants, {{1, 0}, {0, 1}, {1, 1}, {0, 2}, {1, 2}}),
            U'\U0001FB3B');                                                              // -23456
  EXPECT_EQ(first_char(CellPattern::octants, {{0, 1}}), U'\U0001CD00');                  // OCTANT-3
  EXPECT_EQ(first_char(CellPattern::octants, {{0, 0}, {1, 2}}), U'\U0001CD19');          // -16
  EXPECT_EQ(first_char(CellPattern::octants, {{0, 0}, {1, 0}, {1, 1}}), U'\U0001CD05');  // -124
}

TEST(CellFrame, TwoColoursInOneHalfBlockCell) {
  Screen s;
  s.bytes[0] = 4;    // red above
  s.bytes[320] = 1;  // blue below
  test::TerminalGrid g = test::play(encode_frame(s, CellPattern::half_blocks, 2, 1), 2, 1);
  EXPECT_EQ(test::compare_with_screen(g, CellPattern::half_blocks, s), std::vector<std::string>{});
}

TEST(CellFrame, ColourCodesForEachDepth) {
  struct Case {
    std::uint8_t index;
    bool background;
    ColourDepth depth;
    const char* code;
  };
  const Case cases[] = {
      {15, false, ColourDepth::standard16, "97"},  // white: bright white, not grey 37
      {0, true, ColourDepth::standard16, "40"},
      {1, false, ColourDepth::standard16, "34"},  // the palette's blue is SGR's 4
      {4, true, ColourDepth::standard16, "41"},   // and its red SGR's 1
      {6, false, ColourDepth::standard16, "33"},  // brown: the dark yellow
      {7, false, ColourDepth::standard16, "37"},
      {12, true, ColourDepth::standard16, "101"},
      {31, false, ColourDepth::standard16, "97"},  // the grey ramp's white is white
      {255, true, ColourDepth::standard16, "40"},  // 248-255 are black
      {40, false, ColourDepth::standard16, "31"},  // full red: nearer dark red than light
      {15, false, ColourDepth::indexed256, "38;5;231"},
      {0, true, ColourDepth::indexed256, "48;5;16"},
      {40, false, ColourDepth::indexed256, "38;5;196"},
      {20, false, ColourDepth::indexed256, "38;5;237"},  // grey 57 is ramp 58
      {15, false, ColourDepth::direct24, "38;2;255;255;255"},
      {1, true, ColourDepth::direct24, "48;2;0;0;170"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(colour_code(c.index, c.background, c.depth), c.code)
        << int(c.index) << " depth " << static_cast<int>(c.depth);
}

// Blank space costs erase sequences, not cells: a frame of one lit pixel in
// a big terminal stays small, and a line with lit cells far apart steps
// over the gap.
TEST(CellFrame, BlankSpaceIsErasedNotWritten) {
  Screen s = with_lit({{0, 0}, {300, 0}});
  std::string frame = encode_frame(s, CellPattern::half_blocks, 320, 100);
  EXPECT_LT(frame.size(), 100u * 8 + 64) << "a blank line costs its cursor move and erase";
  EXPECT_EQ(frame.find("     "), std::string::npos);
  test::TerminalGrid g = test::play(frame, 320, 100);
  EXPECT_EQ(test::compare_with_screen(g, CellPattern::half_blocks, s), std::vector<std::string>{});
}

}  // namespace
}  // namespace kvt
