// The pure parts of the Linux console's picture: pixels in the
// framebuffer's own format and scale, the patterns a console font allows,
// the colours the console shows, and the frame that asks for those cells.
#include <gtest/gtest.h>

#include <vector>

#include "display/console/console_cells.h"
#include "display/console/framebuffer.h"
#include "display/vga_palette.h"

namespace kvt {
namespace {

const PixelFormat xrgb8888{32, {16, 8}, {8, 8}, {0, 8}};
const PixelFormat rgb565{16, {11, 5}, {5, 6}, {0, 5}};
const PixelFormat bgr888{24, {0, 8}, {8, 8}, {16, 8}};
const PixelFormat xrgb2101010{32, {20, 10}, {10, 10}, {0, 10}};

TEST(Framebuffer, PacksColoursIntoEachFormat) {
  struct Case {
    const char* what;
    PixelFormat format;
    Rgb colour;
    std::uint32_t value;
  };
  const Case cases[] = {
      {"32 bpp white", xrgb8888, {255, 255, 255}, 0x00FFFFFF},
      {"32 bpp brown", xrgb8888, {0xAA, 0x55, 0x00}, 0x00AA5500},
      {"16 bpp keeps the top bits",
       rgb565,
       {0xAA, 0x55, 0x00},
       (0xAA >> 3) << 11 | (0x55 >> 2) << 5},
      {"16 bpp white", rgb565, {255, 255, 255}, 0xFFFF},
      {"16 bpp blue", rgb565, {0, 0, 0xFF}, 0x001F},
      {"24 bpp with blue on top", bgr888, {0x12, 0x34, 0x56}, 0x563412},
      {"10-bit channels", xrgb2101010, {255, 0, 1}, 0x3FCu << 20 | 0x004},
      {"black", rgb565, {0, 0, 0}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(pack_pixel(c.format, c.colour), c.value) << c.what;
}

TEST(Framebuffer, ChoosesTheLargestIntegerScaleThatFits) {
  struct Case {
    int width, height, scale;
  };
  const Case cases[] = {{1280, 800, 4},  {640, 480, 2},  {1024, 768, 3},
                        {1920, 1080, 5}, {320, 200, 1},  {319, 200, 0},
                        {320, 199, 0},   {3000, 400, 2}, {0, 0, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(choose_scale(c.width, c.height), c.scale) << c.width << "x" << c.height;
}

std::uint32_t read_pixel(const std::vector<std::uint8_t>& image, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int b = 0; b < bytes; ++b) v |= static_cast<std::uint32_t>(image[at + b]) << (8 * b);
  return v;
}

TEST(Framebuffer, DrawsEveryPixelAsASquareInRowsOfTheGivenStride) {
  Screen screen;
  for (std::size_t i = 0; i < Screen::visible_bytes; ++i)
    screen.bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 320);
  screen.bytes[Screen::visible_bytes] = 15;  // past the visible screen: never drawn
  for (const PixelFormat& format : {rgb565, bgr888, xrgb8888}) {
    const int bytes = format.bytes_per_pixel();
    const int scale = 2;
    const std::size_t line = 640 * static_cast<std::size_t>(bytes) + 36;  // a padded stride
    std::vector<std::uint8_t> image(400 * line, 0xEE);
    draw_scaled(screen, format, scale, image, line);
    int wrong = 0;
    for (std::size_t y = 0; y < 400; ++y) {
      for (std::size_t x = 0; x < 640; ++x) {
        std::uint32_t want = pack_pixel(format, vga_palette()[screen.pixel(x / 2, y / 2)]);
        if (read_pixel(image, y * line + x * bytes, bytes) != want && ++wrong < 5)
          ADD_FAILURE() << format.bits_per_pixel << " bpp: pixel " << x << "," << y;
      }
      for (std::size_t b = std::size_t{640} * bytes; b < line; ++b)
        if (image[y * line + b] != 0 && ++wrong < 5)
          ADD_FAILURE() << format.bits_per_pixel << " bpp: padding of row " << y;
    }
    EXPECT_EQ(wrong, 0) << format.bits_per_pixel << " bpp";
  }
}

TEST(Framebuffer, StoresPixelsLowByteFirst) {
  Screen screen;
  screen.bytes[1] = 6;  // brown (0xAA, 0x55, 0x00), the second pixel
  std::vector<std::uint8_t> image(std::size_t{200} * 960);
  draw_scaled(screen, bgr888, 1, image, 960);
  EXPECT_EQ(std::vector<std::uint8_t>(image.begin(), image.begin() + 7),
            (std::vector<std::uint8_t>{0, 0, 0, 0xAA, 0x55, 0x00, 0}));
  std::vector<std::uint8_t> image16(std::size_t{200} * 640);
  draw_scaled(screen, rgb565, 1, image16, 640);
  EXPECT_EQ(image16[2], 0xA0);
  EXPECT_EQ(image16[3], 0xAA);
}

TEST(ConsoleCells, PatternsComeFromTheSymbolsTheFontHas) {
  struct Case {
    const char* what;
    std::vector<char32_t> symbols;
    ConsoleCapabilities caps;
  };
  const Case cases[] = {
      {"all four", {U'a', U' ', U'\u2580', U'\u2584', U'\u2588'}, {true, true}},
      {"in any order", {U'\u2588', U'\u2584', U' ', U'\u2580'}, {true, true}},
      {"no lower half", {U' ', U'\u2580', U'\u2588'}, {false, true}},
      {"only the full block", {U' ', U'\u2588', U'\u258C', U'\u2590'}, {false, true}},
      {"no space", {U'\u2580', U'\u2584', U'\u2588'}, {false, false}},
      {"halves but no full block", {U' ', U'\u2580', U'\u2584'}, {false, false}},
      {"none of them", {U' ', U'A', U'\uFFFD'}, {false, false}},
      {"an empty table", {}, {false, false}},
  };
  for (const Case& c : cases) EXPECT_EQ(capabilities_from_symbols(c.symbols), c.caps) << c.what;
}

TEST(ConsoleCells, ColoursAreTheOnesTheConsoleShows) {
  struct Case {
    std::uint8_t index;
    ConsoleColour fg, bg;
  };
  const Case cases[] = {
      {0, 0, 0},    // black
      {15, 15, 7},  // white stays bright white as text
      {7, 7, 7},    // light grey
      {1, 4, 4},    // blue is SGR 34
      {4, 1, 1},    // red is SGR 31
      {6, 3, 3},    // brown is SGR 33
      {9, 12, 4},   // light blue: bright as text, dim as background
      {14, 11, 3},  // yellow: brown as a background, its dim hue
      {8, 8, 7},    // dark grey: a lit background, not black
      {20, 8, 0},   // a dark grey of the ramp: nearer black than grey
      {28, 7, 7},   // a light one
      {31, 15, 7},  // the grey ramp's white
      {16, 0, 0},   // and its black
      {248, 0, 0},  // the black tail of the palette
      {32, 4, 4},   // the hue ring's pure blue: nearer blue than light blue
      {40, 1, 1},   // and its pure red
  };
  for (const Case& c : cases) {
    EXPECT_EQ(console_foreground(c.index), c.fg) << int{c.index};
    EXPECT_EQ(console_background(c.index), c.bg) << int{c.index};
  }
}

Screen with_pixels(std::initializer_list<std::array<int, 3>> pixels) {
  Screen s;
  for (auto [x, y, colour] : pixels)
    s.bytes[std::size_t{320} * static_cast<std::size_t>(y) + static_cast<std::size_t>(x)] =
        static_cast<std::uint8_t>(colour);
  return s;
}

TEST(ConsoleCells, EachPatternShowsThePixelsOfItsCells) {
  const ConsoleCapabilities halves{true, true}, full{false, true}, spaces{false, false};
  // Column by column: top only, bottom only, both alike, bright over dim,
  // dim over bright, two bright ones.
  const Screen s = with_pixels({{0, 0, 15},
                                {1, 1, 4},
                                {2, 0, 2},
                                {2, 1, 2},
                                {3, 0, 14},
                                {3, 1, 1},
                                {4, 0, 4},
                                {4, 1, 9},
                                {5, 0, 15},
                                {5, 1, 9}});
  const ConsoleCell blank{};
  auto cells = console_cells(s, halves, 7, 2);
  ASSERT_EQ(cells.size(), 14u);
  EXPECT_EQ(cells[0], (ConsoleCell{U'\u2580', 15, 0}));
  EXPECT_EQ(cells[1], (ConsoleCell{U'\u2584', 1, 0}));
  EXPECT_EQ(cells[2], (ConsoleCell{U'\u2588', 2, 0}));
  EXPECT_EQ(cells[3], (ConsoleCell{U'\u2580', 11, 4}));
  EXPECT_EQ(cells[4], (ConsoleCell{U'\u2584', 12, 1}));
  EXPECT_EQ(cells[5], (ConsoleCell{U'\u2580', 15, 4}));  // the bottom's nearest dim colour
  EXPECT_EQ(cells[6], blank);
  for (std::size_t i = 7; i < 14; ++i) EXPECT_EQ(cells[i], blank) << i;

  cells = console_cells(s, full, 2, 2);
  EXPECT_EQ(cells, (std::vector<ConsoleCell>{{U'\u2588', 15, 0}, blank, blank, {U'\u2588', 1, 0}}));
  cells = console_cells(s, spaces, 2, 2);
  EXPECT_EQ(cells, (std::vector<ConsoleCell>{{U' ', 7, 7}, blank, blank, {U' ', 7, 1}}));
}

TEST(ConsoleCells, OnlyTheTopLeftPartThatFitsIsShown) {
  const Screen s = with_pixels({{319, 199, 15}, {0, 0, 15}});
  auto big = console_cells(s, {false, true}, 400, 250);
  EXPECT_EQ(big[199 * 400 + 319].symbol, U'\u2588');
  EXPECT_EQ(big[199 * 400 + 320], ConsoleCell{});  // right of the screen
  EXPECT_EQ(big[200 * 400 + 0], ConsoleCell{});    // below it
  auto halves = console_cells(s, {true, true}, 320, 100);
  EXPECT_EQ(halves[99 * 320 + 319].symbol, U'\u2584');
  EXPECT_TRUE(console_cells(s, {true, true}, 0, 0).empty());
}

// Plays a console frame the way the Linux console reads it: cursor
// position, SGR 0, 1, 22, 30-37 and 40-47, erase to the end of the line,
// and UTF-8 symbols.
std::vector<ConsoleCell> play_console(const std::string& bytes, int cols, int rows) {
  std::vector<ConsoleCell> grid(static_cast<std::size_t>(cols * rows), ConsoleCell{U'?', 7, 0});
  int x = 0, y = 0, fg = 7, bg = 0;
  bool bold = false;
  for (std::size_t i = 0; i < bytes.size();) {
    unsigned char b = static_cast<unsigned char>(bytes[i]);
    if (b == 0x1b) {
      EXPECT_EQ(bytes[i + 1], '[');
      std::vector<int> p{0};
      i += 2;
      while (std::isdigit(static_cast<unsigned char>(bytes[i])) || bytes[i] == ';') {
        if (bytes[i] == ';')
          p.push_back(0);
        else
          p.back() = p.back() * 10 + (bytes[i] - '0');
        ++i;
      }
      char f = bytes[i++];
      if (f == 'H') {
        y = p[0] - 1;
        x = p.size() > 1 ? p[1] - 1 : 0;
      } else if (f == 'K') {
        for (int c = x; c < cols; ++c)
          grid[static_cast<std::size_t>(y) * static_cast<std::size_t>(cols) +
               static_cast<std::size_t>(c)] = {U' ', 7, bg};
      } else if (f == 'm') {
        for (int n : p) {
          if (n == 0) fg = 7, bg = 0, bold = false;
          if (n == 1) bold = true;
          if (n == 22) bold = false;
          if (n >= 30 && n <= 37) fg = n - 30;
          if (n >= 40 && n <= 47) bg = n - 40;
        }
      } else {
        ADD_FAILURE() << "unexpected sequence ending in " << f;
      }
      continue;
    }
    char32_t ch = b;
    if (b >= 0xE0) {
      ch = (b & 0x0F) << 12 | (bytes[i + 1] & 0x3F) << 6 | (bytes[i + 2] & 0x3F);
      i += 3;
    } else {
      EXPECT_LT(b, 0x80);
      ++i;
    }
    if (x < cols && y < rows) {
      ConsoleCell& cell = grid[static_cast<std::size_t>(y) * static_cast<std::size_t>(cols) +
                               static_cast<std::size_t>(x)];
      cell = {ch, ch == U' ' ? 7 : fg + (bold ? 8 : 0), bg};
    }
    ++x;
  }
  return grid;
}

TEST(ConsoleCells, TheFrameAsksForExactlyTheseCells) {
  Screen many;
  std::uint32_t r = 99;
  for (std::size_t i = 0; i < Screen::visible_bytes; ++i) {
    r = r * 1103515245 + 12345;
    if ((r >> 16) % 3 == 0) many.bytes[i] = static_cast<std::uint8_t>(r >> 8);
  }
  const Screen sparse = with_pixels({{3, 3, 15}, {100, 40, 9}});
  for (const Screen* s : {static_cast<const Screen*>(&many), &sparse}) {
    for (ConsoleCapabilities caps :
         {ConsoleCapabilities{true, true}, ConsoleCapabilities{false, true},
          ConsoleCapabilities{false, false}}) {
      for (auto [cols, rows] : {std::pair{160, 50}, std::pair{80, 30}, std::pair{400, 250}}) {
        auto want = console_cells(*s, caps, cols, rows);
        // A space shows its background only; the text colour is anything.
        auto got = play_console(encode_console_frame(*s, caps, cols, rows), cols, rows);
        for (ConsoleCell& c : want)
          if (c.symbol == U' ') c.foreground = 7;
        EXPECT_EQ(got, want) << caps.half_blocks << caps.full_block << " " << cols << "x" << rows;
      }
    }
  }
}

}  // namespace
}  // namespace kvt
