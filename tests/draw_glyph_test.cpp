/*
 * Draws single glyphs into a 320-pixel-wide screen and compares the offsets of the nonzero bytes
 * with those expected. The tests build a FontHeader and font bytes, take a ViewerState from the
 * header, place the pen where it matters and call draw_glyph, which changes both the state and the
 * screen. Most checks repeat for each way of drawing that can_draw accepts, with a new state and
 * screen each time, since a moved pen or leftover pixels would spoil the next comparison.
 */
#include "draw_glyph.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace kvt {
namespace {

// The offsets come out in ascending order, so the expected lists must be ascending too.
std::vector<std::size_t> lit_offsets(const Screen& s) {
  std::vector<std::size_t> lit;
  for (std::size_t i = 0; i < s.bytes.size(); ++i)
    if (s.bytes[i] != 0) lit.push_back(i);
  return lit;
}

// x is not limited to the row: at(324, 0) is the same offset as at(4, 1).
constexpr std::size_t at(std::size_t x, std::size_t y) { return 320 * y + x; }

// Every way this processor can draw; each must draw the same pixels.
std::vector<DrawingWay> ways() {
  std::vector<DrawingWay> all;
  for (DrawingWay w : {DrawingWay::portable, DrawingWay::avx2, DrawingWay::avx512})
    if (can_draw(w)) all.push_back(w);
  return all;
}

TEST(DrawGlyph, Cases) {
  struct Case {
    const char* what;
    std::uint8_t width, height, char_count, first_char;
    std::uint16_t pen_x, pen_y;
    std::uint8_t code;
    // This is (code - first_char) mod 256. Code 31 from 32 gives 255, which is not below a count
    // of 95, so nothing may be drawn although bytes are set there.
    unsigned glyph;                   // the index whose bytes are set
    std::vector<std::uint8_t> bytes;  // its rows, row_bytes each
    std::vector<std::size_t> lit;
    // Always pen_x plus the width, with or without a glyph, and not wrapped at the row's end: 316
    // + 8 is 324.
    std::uint16_t pen_after;
  };
  // Two cases turn on the offset's size. Pen (250, 204) is 320 * 204 + 250 = 65,530, so six pixels
  // fit before 65,536 and the second row is wholly outside. Pen y 2000 is offset 640,000, which
  // cut to 16 bits would be 50,176 and wrongly land on the screen.
  const Case cases[] = {
      {"A of an 8x8 ASCII font: index 33, bytes 280 to 287",
       8,
       8,
       95,
       32,
       0,
       0,
       65,
       33,
       {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01},
       {at(0, 0), at(1, 1), at(2, 2), at(3, 3), at(4, 4), at(5, 5), at(6, 6), at(7, 7)},
       8},
      {"most significant bit leftmost",
       8,
       1,
       95,
       32,
       16,
       3,
       32,
       0,
       {0xA1},
       {at(16, 3), at(18, 3), at(23, 3)},
       24},
      {"code 126 is the last of 95", 8, 1, 95, 32, 0, 0, 126, 94, {0x80}, {at(0, 0)}, 8},
      {"code 127 has no glyph but the pen moves", 8, 1, 95, 32, 0, 0, 127, 95, {0x80}, {}, 8},
      {"code 31 has no glyph", 8, 1, 95, 32, 0, 0, 31, 255, {0x80}, {}, 8},
      {"224 glyphs reach code 255", 8, 1, 224, 32, 0, 0, 255, 223, {0x80}, {at(0, 0)}, 8},
      {"wrap-around: code 0 from 200 is index 56",
       8,
       1,
       100,
       200,
       0,
       0,
       0,
       56,
       {0x01},
       {at(7, 0)},
       8},
      {"wrap-around: code 43 is the last", 8, 1, 100, 200, 0, 0, 43, 99, {0x01}, {at(7, 0)}, 8},
      {"wrap-around: code 44 has none", 8, 1, 100, 200, 0, 0, 44, 100, {0x01}, {}, 8},
      {"count 0: every code, 16 from 32 is index 240",
       8,
       1,
       0,
       32,
       0,
       0,
       16,
       240,
       {0x01},
       {at(7, 0)},
       8},
      {"5 pixels wide, 0xFF draws 8, pen moves 5",
       5,
       1,
       95,
       32,
       0,
       0,
       32,
       0,
       {0xFF},
       {at(0, 0), at(1, 0), at(2, 0), at(3, 0), at(4, 0), at(5, 0), at(6, 0), at(7, 0)},
       5},
      {"12 wide: two bytes a row, leftmost first",
       12,
       2,
       95,
       32,
       0,
       0,
       33,
       1,
       {0x80, 0x10, 0x00, 0x01},
       {at(0, 0), at(11, 0), at(15, 1)},
       12},
      {"past the right edge the row goes on below",
       8,
       1,
       95,
       32,
       316,
       0,
       32,
       0,
       {0xFF},
       {at(316, 0), at(317, 0), at(318, 0), at(319, 0), at(0, 1), at(1, 1), at(2, 1), at(3, 1)},
       324},
      {"past the window: bytes from 65,536 on are dropped",
       8,
       2,
       95,
       32,
       250,
       204,
       32,
       0,
       {0xFF, 0xFF},
       {65530, 65531, 65532, 65533, 65534, 65535},
       258},
      {"far below the window: nothing", 8, 8, 95, 32, 0, 2000, 32, 0, {0xFF}, {}, 8},
      {"height 0 draws nothing", 8, 0, 95, 32, 0, 0, 32, 0, {}, {}, 8},
  };
  for (const Case& c : cases) {
    FontHeader h;
    h.width = c.width;
    h.height = c.height;
    h.char_count = c.char_count;
    h.first_char = c.first_char;
    // All zero except for the one glyph filled in below, so a renderer that picks another index
    // lights nothing and fails the cases that expect pixels.
    std::vector<std::uint8_t> font(max_font_file_size, 0);
    std::copy(c.bytes.begin(), c.bytes.end(),
              font.begin() + static_cast<std::ptrdiff_t>(glyph_offset(h, c.glyph)));
    for (DrawingWay way : ways()) {
      SCOPED_TRACE(testing::Message() << c.what << ", way " << static_cast<int>(way));
      ViewerState s = ViewerState::from_header(h);
      s.pen_x = c.pen_x;
      s.pen_y = c.pen_y;
      Screen screen;
      draw_glyph(s, font, screen, c.code, way);
      EXPECT_EQ(lit_offsets(screen), c.lit);
      EXPECT_EQ(s.pen_x, c.pen_after);
      EXPECT_EQ(s.pen_y, c.pen_y);
      // The ink is not set here, so 15 is what from_header leaves in the state.
      for (std::size_t off : lit_offsets(screen)) EXPECT_EQ(screen.bytes[off], 15);
    }
  }
}

TEST(DrawGlyph, ZeroBitsLeaveTheScreenAsItWas) {
  FontHeader h;
  std::vector<std::uint8_t> font(max_font_file_size, 0);
  font[glyph_offset(h, 0)] = 0x0F;
  for (DrawingWay way : ways()) {
    SCOPED_TRACE(static_cast<int>(way));
    ViewerState s = ViewerState::from_header(h);
    s.ink = 9;
    Screen screen;
    // A background other than zero, so that a renderer writing 0 for a clear bit is caught.
    screen.bytes.fill(3);
    draw_glyph(s, font, screen, 32, way);
    const std::uint8_t row[8] = {3, 3, 3, 3, 9, 9, 9, 9};
    EXPECT_TRUE(std::equal(row, row + 8, screen.bytes.begin()));
    // The pixel just right of the glyph's row, then the first one of the row below, whose font
    // byte is zero.
    EXPECT_EQ(screen.bytes[8], 3);
    EXPECT_EQ(screen.bytes[320], 3);
  }
}

TEST(DrawGlyph, GlyphBytesPastTheFontReadAsZero) {
  FontHeader h;
  h.width = 255;
  h.height = 255;
  h.char_count = 0;
  h.first_char = 0;
  // 16 bytes of header leave 84 for glyph 0: two rows of 32 bytes and 20 bytes of the third.
  std::vector<std::uint8_t> font(100, 0xFF);  // far shorter than glyph 255 needs
  ViewerState s = ViewerState::from_header(h);
  Screen screen;
  draw_glyph(s, font, screen, 255);
  EXPECT_EQ(lit_offsets(screen), std::vector<std::size_t>{});
  // The first call moved the pen to x = 255 though it lit nothing. Rows of 256 pixels start 320
  // apart, so they do not overlap even across the screen's edge, and the count is the full 84 * 8
  // = 672.
  draw_glyph(s, font, screen, 0);  // glyph 0 starts inside: its first 84 bytes are drawn
  EXPECT_EQ(lit_offsets(screen).size(), 84u * 8);
}

TEST(DrawGlyph, GlyphThatFitsTheScreenButRunsPastTheFont) {
  // The bytes behind the font's end are not the font's: set, they would
  // show if the renderer read them.
  struct Case {
    const char* what;
    std::uint8_t width;
    std::size_t held;  // bytes of glyph 1 inside the font
    // held is lit_rows times the bytes of a row, plus this rest: 23 = 5 * 4 + 3 at 32 wide.
    std::size_t lit_rows, lit_bytes_of_next_row;
  };
  const Case cases[] = {
      {"8 wide, 3 of 8 rows", 8, 3, 3, 0},
      {"16 wide, 3 rows and a byte", 16, 7, 3, 1},
      {"32 wide, 5 rows and 3 bytes", 32, 23, 5, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FontHeader h;
    h.width = c.width;
    const std::size_t row_bytes = kvt::row_bytes(h.width);
    // The span below ends inside glyph 1, but the storage goes on past that glyph's end by 64 set
    // bytes. A wide load that overruns the span therefore shows as extra lit pixels instead of
    // leaving the vector.
    std::vector<std::uint8_t> storage(glyph_offset(h, 2) + 64, 0xFF);
    std::span<const std::uint8_t> font(storage.data(), glyph_offset(h, 1) + c.held);
    std::vector<std::size_t> lit;
    // Runs one pass beyond the full rows to add the partly held one; with a rest of 0 that pass
    // adds nothing.
    for (std::size_t y = 0; y <= c.lit_rows; ++y) {
      const std::size_t bytes = y < c.lit_rows ? row_bytes : c.lit_bytes_of_next_row;
      for (std::size_t x = 0; x < 8 * bytes; ++x) lit.push_back(at(40 + x, 10 + y));
    }
    for (DrawingWay way : ways()) {
      ViewerState s = ViewerState::from_header(h);
      s.pen_x = 40;
      s.pen_y = 10;
      Screen screen;
      // Code 33 is glyph 1, the one cut short; glyph 0 lies wholly inside the span.
      draw_glyph(s, font, screen, 33, way);
      EXPECT_EQ(lit_offsets(screen), lit) << static_cast<int>(way);
    }
  }
}

}  // namespace
}  // namespace kvt
