#include "viewer_run.h"

#include <gtest/gtest.h>

#include "support/fonts.h"
#include "support/scripted_machine.h"
#include "support/temp_dir.h"

namespace kvt {
namespace {

using test::TempDir;

// The chart as a plain reading of the font draws it, one pixel at a time:
// the cell of code 32 + 10 r + k at (k * width, r * height), "Thanx" below.
Screen expected_chart(const std::vector<std::uint8_t>& file) {
  FontHeader h = read_header(file);
  Screen s;
  auto put = [&](std::uint8_t code, std::size_t x0, std::size_t y0) {
    if (!has_glyph(h, code)) return;
    std::size_t src = glyph_offset(h, glyph_index(h, code));
    for (std::size_t y = 0; y < h.height; ++y) {
      for (std::size_t bit = 0; bit < std::size_t{8} * row_bytes(h.width); ++bit) {
        std::uint8_t byte = src + bit / 8 < file.size() ? file[src + bit / 8] : 0;
        std::size_t off = 320 * (y0 + y) + x0 + bit;
        if ((byte >> (7 - bit % 8)) & 1 && off < s.bytes.size()) s.bytes[off] = 15;
      }
      src += row_bytes(h.width);
    }
  };
  for (std::size_t r = 0; r < 10; ++r)
    for (std::size_t k = 0; k < 10; ++k)
      put(static_cast<std::uint8_t>(32 + 10 * r + k), k * h.width, r * h.height);
  const char word[] = "Thanx";
  for (std::size_t i = 0; i < 5; ++i)
    put(static_cast<std::uint8_t>(word[i]), i * h.width, std::size_t{10} * h.height);
  return s;
}

// Every row width the renderer treats apart (one byte, two, three, four,
// more), glyphs that cross the end of the 65,536-byte window, and fonts that
// end inside a glyph: the chart must be the plain reading's, pixel for pixel.
TEST(ViewerRun, ChartOfAnySizeIsThePlainReading) {
  struct Case {
    std::uint8_t width, height, first_char;
    std::size_t cut;  // the font's bytes handed to the renderer, 0 for all
  };
  const Case cases[] = {
      {8, 8, 32, 0},       {5, 3, 32, 0},    {12, 16, 30, 0},  {16, 16, 32, 0},
      {20, 40, 32, 0},     {24, 100, 32, 0}, {32, 32, 32, 0},  {32, 255, 32, 0},
      {33, 64, 32, 0},     {40, 30, 32, 0},  {64, 200, 32, 0}, {100, 255, 32, 0},
      {255, 255, 32, 0},   {0, 21, 32, 0},   {8, 8, 32, 300},  {8, 8, 32, 301},
      {16, 16, 32, 999},   {32, 255, 32, 0}, {24, 7, 32, 111}, {32, 32, 32, 5000},
      {255, 16, 32, 4100},
  };
  std::uint32_t x = 2463534242u;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int{c.width} << "x" << int{c.height} << " cut " << c.cut);
    auto file = test::make_font(c.width, c.height, 0, c.first_char);
    for (std::size_t i = header_size; i < file.size(); ++i) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      file[i] = static_cast<std::uint8_t>(x);
    }
    if (c.cut != 0) file.resize(c.cut);
    ViewerState state = ViewerState::from_header(read_header(file));
    Screen screen;
    draw_chart(state, file, screen);
    ASSERT_EQ(screen.bytes, expected_chart(file).bytes);
  }
}

struct ViewerRun {
  TempDir dir;
  ScriptedMachine machine{dir.path().string()};
  int status = -1;

  explicit ViewerRun(const std::vector<std::uint8_t>& file) {
    test::write_bytes(dir / "font.kvt", file);
    machine.tail = "font";
    status = run_viewer(machine);
  }
  bool lit(std::size_t x, std::size_t y) const { return machine.screen_at_key.pixel(x, y) != 0; }
  bool any_lit(std::size_t x0, std::size_t y0, std::size_t w, std::size_t h) const {
    for (std::size_t y = y0; y < y0 + h; ++y)
      for (std::size_t x = x0; x < x0 + w; ++x)
        if (lit(x, y)) return true;
    return false;
  }
};

TEST(ViewerRun, AsciiFontChartAndClosingWord) {
  auto file = test::make_font(8, 8, 95, 32,
                              [](unsigned i) { return static_cast<std::uint8_t>(i * 37 + 1); });
  ViewerRun v(file);
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.machine.console, "");
  EXPECT_EQ(v.machine.events,
            (std::vector<std::string>{"load FONT.KVT", "mode 0x13", "end of input", "mode 0x03"}));
  EXPECT_EQ(v.machine.screen_at_key.bytes, expected_chart(file).bytes);
  // Codes 127 to 131, the end of the tenth line, have no glyphs.
  EXPECT_FALSE(v.any_lit(40, 72, 40, 8));
  EXPECT_TRUE(v.any_lit(0, 80, 40, 8));  // "Thanx"
  EXPECT_FALSE(v.any_lit(40, 80, 280, 120));
  EXPECT_FALSE(v.any_lit(80, 0, 240, 80));
}

TEST(ViewerRun, CapitalLettersOnly) {
  auto file = test::make_font(8, 8, 26, 65, [](unsigned) { return std::uint8_t{0xFF}; });
  ViewerRun v(file);
  EXPECT_EQ(v.machine.screen_at_key.bytes, expected_chart(file).bytes);
  for (std::size_t code = 32; code < 132; ++code) {
    std::size_t x = (code - 32) % 10 * 8, y = (code - 32) / 10 * 8;
    EXPECT_EQ(v.lit(x, y), code >= 65 && code <= 90) << code;
  }
  EXPECT_TRUE(v.lit(0, 80));              // the T of "Thanx"
  EXPECT_FALSE(v.any_lit(8, 80, 32, 8));  // "hanx" are not in the font
}

TEST(ViewerRun, WideAndTallFonts) {
  // 32 wide: each line ends exactly at the right edge.
  auto wide = test::make_font(32, 8, 0, 0, [](unsigned) { return std::uint8_t{0xFF}; });
  ViewerRun w(wide);
  EXPECT_EQ(w.machine.screen_at_key.bytes, expected_chart(wide).bytes);
  for (std::size_t x = 0; x < 320; ++x) ASSERT_TRUE(w.lit(x, 0)) << x;
  // 18 high: the closing word's last row is pixel row 197.
  auto tall = test::make_font(8, 18, 0, 0, [](unsigned) { return std::uint8_t{0xFF}; });
  ViewerRun t(tall);
  EXPECT_TRUE(t.lit(0, 197));
  EXPECT_FALSE(t.any_lit(0, 198, 320, 2));
}

TEST(ViewerRun, InvalidFileLeavesTheScreenInTextMode) {
  auto file = test::make_font(8, 8, 95, 32);
  file[3] = 1;
  ViewerRun v(file);
  EXPECT_EQ(v.status, 1);
  EXPECT_EQ(v.machine.console, "Invalid file");
  EXPECT_EQ(v.machine.events, std::vector<std::string>{"load FONT.KVT"});
}

TEST(ViewerRun, AnyKeyEnds) {
  TempDir dir;
  test::write_bytes(dir / "font.kvt", test::make_font(8, 8, 95, 32));
  ScriptedMachine m(dir.path().string());
  m.tail = "font";
  m.keys = {Key{scan::other, 'q'}, Key{scan::enter, '\r'}};
  EXPECT_EQ(run_viewer(m), 0);
  EXPECT_EQ(m.keys.size(), 1u) << "exactly one key is taken";
  EXPECT_EQ(m.mode, video_mode::text);
}

}  // namespace
}  // namespace kvt
