#include "viewer_run.h"

#include <gtest/gtest.h>

#include <initializer_list>

#include "support/fonts.h"
#include "support/scripted_machine.h"
#include "support/temp_dir.h"

namespace kvt {
namespace {

using test::TempDir;

// The chart as a plain reading of the font draws it, one pixel at a time:
// the cell of code 32 + 10 r + k at (k * width, r * height), "Thanx" below.
Screen expected_chart(const std::vector<std::uint8_t>& file, const Screen& before = {}) {
  FontHeader h = read_header(file);
  Screen s = before;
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
// more), glyphs that cross the end of the 65,536-byte window, fonts that
// end inside a glyph, and codes without a glyph: in every way this
// processor can draw, the chart must be the plain reading's, pixel for
// pixel, over a screen that already holds pixels of another colour.
TEST(ViewerRun, ChartOfAnySizeIsThePlainReading) {
  struct Case {
    std::uint8_t width, height, char_count, first_char;
    std::size_t cut;  // the font's bytes handed to the renderer, 0 for all
  };
  const Case cases[] = {
      {8, 8, 0, 32, 0},     {5, 3, 0, 32, 0},    {12, 16, 0, 30, 0},    {16, 16, 0, 32, 0},
      {20, 40, 0, 32, 0},   {24, 100, 0, 32, 0}, {32, 32, 0, 32, 0},    {32, 255, 0, 32, 0},
      {33, 64, 0, 32, 0},   {40, 30, 0, 32, 0},  {64, 200, 0, 32, 0},   {100, 255, 0, 32, 0},
      {255, 255, 0, 32, 0}, {0, 21, 0, 32, 0},   {8, 8, 0, 32, 300},    {8, 8, 0, 32, 301},
      {16, 16, 0, 32, 999}, {24, 7, 0, 32, 111}, {32, 32, 0, 32, 5000}, {255, 16, 0, 32, 4100},
      {8, 8, 95, 32, 0},    {16, 16, 26, 65, 0}, {32, 32, 3, 37, 0},    {8, 255, 95, 32, 0},
      {16, 200, 95, 32, 0}, {32, 64, 95, 32, 0}, {8, 16, 5, 130, 0},
  };
  std::uint32_t x = 2463534242u;
  for (const Case& c : cases) {
    auto file = test::make_font(c.width, c.height, c.char_count, c.first_char);
    for (std::size_t i = header_size; i < file.size(); ++i) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      file[i] = static_cast<std::uint8_t>(x);
    }
    if (c.cut != 0) file.resize(c.cut);
    Screen before;
    for (std::size_t i = 0; i < before.bytes.size(); i += 7) before.bytes[i] = 3;
    const Screen expected = expected_chart(file, before);
    for (DrawingWay way : {DrawingWay::portable, DrawingWay::avx2, DrawingWay::avx512}) {
      if (!can_draw(way)) continue;
      SCOPED_TRACE(testing::Message()
                   << int{c.width} << "x" << int{c.height} << " count " << int{c.char_count}
                   << " cut " << c.cut << " way " << static_cast<int>(way));
      ViewerState state = ViewerState::from_header(read_header(file));
      Screen screen = before;
      draw_chart(state, file, screen, way);
      ASSERT_EQ(screen.bytes, expected.bytes);
      EXPECT_EQ(state.pen_x, 5 * c.width % 65536);
      EXPECT_EQ(state.pen_y, 10 * c.height);
    }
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
