// The pure parts of the Linux console's picture: pixels in the
// framebuffer's own format and scale, the patterns a console font allows,
// the colours the console shows, and the frame that asks for those cells.
#include "display/console/linux_console.h"

#include <gtest/gtest.h>
#include <linux/fb.h>

#include <bit>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "display/console/console_cells.h"
#include "display/console/framebuffer.h"
#include "display/vga_palette.h"

namespace kvt {
namespace {

// Each channel is given as its bit offset from the pixel value's lowest bit and its length in
// bits. These four cover 32, 16 and 24 bits and channels of 5, 6, 8 and 10 bits; bgr888 alone has
// red in the low byte and blue in the high one.
const PixelFormat xrgb8888{.bits_per_pixel = 32, .red = {16, 8}, .green = {8, 8}, .blue = {0, 8}};
const PixelFormat rgb565{.bits_per_pixel = 16, .red = {11, 5}, .green = {5, 6}, .blue = {0, 5}};
const PixelFormat bgr888{.bits_per_pixel = 24, .red = {0, 8}, .green = {8, 8}, .blue = {16, 8}};
const PixelFormat xrgb2101010{
    .bits_per_pixel = 32, .red = {20, 10}, .green = {10, 10}, .blue = {0, 10}};

// A channel shorter than 8 bits keeps its top bits, so brown in 16 bits is 21 << 11 | 21 << 5 =
// 0xAAA0. A longer one gets zeros below: 255 becomes 0x3FC in 10 bits, not 0x3FF, and 1 becomes 4.
// Bits outside the three channels are expected to be 0.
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

// The scale is the smaller of width / 320 and height / 200, both rounded down. 1920x1080 gives 6
// and 5, so 5; 3000x400 gives 9 and 2, so 2. A scale of 0 means that not even one copy of the
// picture fits, as with 319 columns or 199 lines.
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

// Puts a pixel's value together again from its stored bytes, starting at byte offset `at`, so that
// it can be compared with what pack_pixel returns. The caller must leave bytes_per_pixel() bytes
// in the image from there on.
std::uint32_t read_pixel(const std::vector<std::uint8_t>& image, std::size_t at,
                         const PixelFormat& format) {
  const int bytes = format.bytes_per_pixel();
  std::uint32_t v = 0;
  for (int b = 0; b < bytes; ++b) {
    // In big-endian order the first byte is the highest, so with three bytes b = 0 is shifted by
    // 16 bits; in little-endian order b = 0 is the low byte and is not shifted.
    const int shift = format.byte_order == std::endian::big ? bytes - 1 - b : b;
    v |= static_cast<std::uint32_t>(image[at + static_cast<std::size_t>(b)]) << (8 * shift);
  }
  return v;
}

// Draws one screen in three pixel widths and two byte orders, then checks the whole image, padding
// included, against the palette. Each pass has an image of its own, so nothing drawn in one format
// can satisfy the check of the next.
TEST(Framebuffer, DrawsEveryPixelAsASquareInRowsOfTheGivenStride) {
  Screen screen;
  // Within a row the index grows by 7 from pixel to pixel, and since 7 is odd, 256 neighbours take
  // all 256 palette entries. From one row to the next it shifts by 193 (320 * 7 + 1, modulo 256),
  // so a picture drawn a row or a column off does not match.
  for (std::size_t i = 0; i < Screen::visible_bytes; ++i)
    screen.bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 320);
  screen.bytes[Screen::visible_bytes] = 15;  // past the visible screen: never drawn
  for (PixelFormat format : {rgb565, bgr888, xrgb8888}) {
    for (std::endian order : {std::endian::little, std::endian::big}) {
      format.byte_order = order;
      const std::string what = std::to_string(format.bits_per_pixel) + " bpp, " +
                               (order == std::endian::big ? "big" : "little") + "-endian";
      const auto bytes = static_cast<std::size_t>(format.bytes_per_pixel());
      const int scale = 2;
      // With 36 spare bytes a line is 1316, 1956 or 2596 bytes long for 2, 3 and 4 bytes a pixel.
      // Code that took the row's own length for the stride would slip further with each row.
      const std::size_t line = 640 * bytes + 36;  // a padded stride
      // The fill is neither black nor the zero wanted in the padding, so bytes that draw_scaled
      // leaves alone show up as wrong.
      std::vector<std::uint8_t> image(400 * line, 0xEE);
      draw_scaled(screen, format, scale, image, line);
      int wrong = 0;
      for (std::size_t y = 0; y < 400; ++y) {
        for (std::size_t x = 0; x < 640; ++x) {
          // Halving both coordinates undoes the scale of 2: image pixels (0,0), (1,0), (0,1) and
          // (1,1) all come from screen pixel (0,0).
          std::uint32_t want = pack_pixel(format, vga_palette()[screen.pixel(x / 2, y / 2)]);
          // The increment sits behind the &&, so it counts each mismatch, while only the first
          // four of a pass, pixels and padding together, are reported singly. The total is checked
          // after the loops.
          if (read_pixel(image, y * line + x * bytes, format) != want && ++wrong < 5)
            ADD_FAILURE() << what << ": pixel " << x << "," << y;
        }
        // The padding must have been overwritten with zeros, not skipped: the 0xEE put there
        // before the drawing has to be gone.
        for (std::size_t b = 640 * bytes; b < line; ++b)
          if (image[y * line + b] != 0 && ++wrong < 5)
            ADD_FAILURE() << what << ": padding of row " << y;
      }
      EXPECT_EQ(wrong, 0) << what;
    }
  }
}

// The bytes of the second pixel of the top row, brown (0xAA, 0x55, 0x00),
// in each width and each byte order: the value's low byte first or last.
TEST(Framebuffer, StoresEachPixelValueInTheFormatsByteOrder) {
  // The expected bytes are written out by hand, so this test does not lean on read_pixel: a
  // mistake about byte order made alike in the drawing and in read_pixel would pass the test above
  // but not this one.
  struct Case {
    PixelFormat format;
    std::endian order;
    std::vector<std::uint8_t> bytes;
  };
  const Case cases[] = {
      {bgr888, std::endian::little, {0xAA, 0x55, 0x00}},
      {bgr888, std::endian::big, {0x00, 0x55, 0xAA}},
      {rgb565, std::endian::little, {0xA0, 0xAA}},
      {rgb565, std::endian::big, {0xAA, 0xA0}},
      {xrgb8888, std::endian::little, {0x00, 0x55, 0xAA, 0x00}},
      {xrgb8888, std::endian::big, {0x00, 0xAA, 0x55, 0x00}},
  };
  Screen screen;
  // Colour 6 is the brown of the cases. Pixel 0 keeps index 0, black, so the brown has to start
  // exactly one pixel's width into the image.
  screen.bytes[1] = 6;
  for (const Case& c : cases) {
    PixelFormat format = c.format;
    format.byte_order = c.order;
    const auto bpp = static_cast<std::size_t>(format.bytes_per_pixel());
    // At scale 1 with no padding the image is just 320 x 200 pixels, and the stride passed below
    // is 320 * bpp.
    std::vector<std::uint8_t> image(std::size_t{200} * 320 * bpp);
    draw_scaled(screen, format, 1, image, 320 * bpp);
    const std::string what = std::to_string(format.bits_per_pixel) + " bpp, " +
                             (c.order == std::endian::big ? "big" : "little") + "-endian";
    // The black pixel in front must be all zeros, which shows that no byte of the brown one
    // spilled to the left.
    EXPECT_EQ(std::vector<std::uint8_t>(image.begin(), image.begin() + static_cast<long>(bpp)),
              std::vector<std::uint8_t>(bpp, 0))
        << what;
    EXPECT_EQ(std::vector<std::uint8_t>(image.begin() + static_cast<long>(bpp),
                                        image.begin() + static_cast<long>(2 * bpp)),
              c.bytes)
        << what;
  }
}

// A framebuffer of 1280x800 pixels in 32 bits, as QEMU's bochs display
// gives it, changed by each case.
struct ScreenInfo {
  fb_var_screeninfo var{};
  fb_fix_screeninfo fix{};
  ScreenInfo() {
    var.xres = var.xres_virtual = 1280;
    var.yres = var.yres_virtual = 800;
    var.bits_per_pixel = 32;
    var.red = {16, 8, 0};
    var.green = {8, 8, 0};
    var.blue = {0, 8, 0};
    fix.type = FB_TYPE_PACKED_PIXELS;
    fix.visual = FB_VISUAL_TRUECOLOR;
    fix.line_length = 5120;
    fix.smem_len = 5120 * 800;
  }
};

// The offset is yoffset lines plus xoffset pixels, in bytes. A row is 320 * scale pixels and there
// are 200 * scale rows, whatever the size of the visible area. Each refused case changes one
// property, or the few that belong together, so that the refusal can be traced to it.
TEST(Framebuffer, PlacesThePictureAtTheTopLeftOfTheVisibleArea) {
  // stride is the distance from one row's start to the next, row_bytes the part of it that the
  // picture fills; they differ when lines are padded or the virtual screen is wider than the
  // visible one.
  struct Where {
    int scale;
    std::size_t offset, stride, row_bytes, rows;
  };
  struct Case {
    const char* what;
    // A lambda without captures converts to this plain function pointer, so each case can carry
    // its own edit of the default screen.
    void (*change)(ScreenInfo&);
    std::optional<Where> where;  // nothing: the picture is not drawn
  };
  const Case cases[] = {
      {"the whole screen at scale 4", [](ScreenInfo&) {}, Where{4, 0, 5120, 5120, 800}},
      {"panned down to the second screen",
       [](ScreenInfo& i) {
         i.var.yres_virtual = 1600;
         i.var.yoffset = 800;
         i.fix.smem_len = 5120 * 1600;
       },
       Where{4, std::size_t{800} * 5120, 5120, 5120, 800}},
      {"panned right and down",
       [](ScreenInfo& i) {
         // The offset is 10 * 5376 + 64 * 4 = 54016. The picture then ends at 54016 + 799 * 5376 +
         // 5120 = 4354560, which is exactly 5376 * 810, and each row ends exactly where its line
         // does.
         i.var.xres_virtual = 1344;
         i.var.yres_virtual = 810;
         i.var.xoffset = 64;
         i.var.yoffset = 10;
         i.fix.line_length = 1344 * 4;
         i.fix.smem_len = 1344 * 4 * 810;
       },
       Where{4, std::size_t{10} * 1344 * 4 + std::size_t{64} * 4, std::size_t{1344} * 4, 5120,
             800}},
      {"rows padded beyond the visible width",
       [](ScreenInfo& i) {
         // The 80 extra bytes per line go into the stride, while row_bytes stays at 5120.
         i.fix.line_length = 5200;
         i.fix.smem_len = 5200 * 800;
       },
       Where{4, 0, 5200, 5120, 800}},
      {"16 bits, 640x480",
       [](ScreenInfo& i) {
         // 640x480 gives scale 2, so the picture takes 400 of the 480 lines and starts at the top;
         // it is not centred.
         i.var.xres = i.var.xres_virtual = 640;
         i.var.yres = i.var.yres_virtual = 480;
         i.var.bits_per_pixel = 16;
         i.var.red = {11, 5, 0};
         i.var.green = {5, 6, 0};
         i.var.blue = {0, 5, 0};
         i.fix.line_length = 1280;
         i.fix.smem_len = 1280 * 480;
       },
       Where{2, 0, 1280, 1280, 400}},
      {"24 bits",
       [](ScreenInfo& i) {
         // The channels stay at offsets 16, 8 and 0, which still fit a 24-bit pixel. The memory is
         // now longer than the 3840 * 800 bytes needed, which is no reason to refuse.
         i.var.bits_per_pixel = 24;
         i.fix.line_length = 3840;
       },
       Where{4, 0, 3840, 3840, 800}},
      {"the picture ends at the memory's last byte",
       [](ScreenInfo& i) {
         // Three lines down plus 800 lines of picture is 803 lines, all that the memory holds.
         // yres_virtual is still 800, so it is the memory's length that sets the limit here.
         i.var.yoffset = 3;
         i.fix.smem_len = 5120 * 803;
       },
       Where{4, std::size_t{3} * 5120, 5120, 5120, 800}},
      {"a byte short of it",
       [](ScreenInfo& i) {
         i.var.yoffset = 3;
         i.fix.smem_len = 5120 * 803 - 1;
       },
       std::nullopt},
      {"panned beyond the memory", [](ScreenInfo& i) { i.var.yoffset = 800; }, std::nullopt},
      {"panned so far that 32 bits would wrap", [](ScreenInfo& i) { i.var.yoffset = 0xFFFFFFFF; },
       std::nullopt},
      {"a pan and a line so long that 64 bits would wrap",
       [](ScreenInfo& i) {
         // The picture's start still fits 64 bits, but its end is (2^32 + 1) * (2^32 - 1) + 5120 =
         // 2^64 + 5119. Wrapped, that is 5119, far below the memory's length, so a plain
         // comparison of the end would let it through.
         i.fix.line_length = 0xFFFFFFFF;
         i.var.yoffset = 0xFFFFFFFF - 797;  // the picture's end 5119 past 2^64
       },
       std::nullopt},
      {"panned right of the line's end", [](ScreenInfo& i) { i.var.xoffset = 1; }, std::nullopt},
      {"a line shorter than the picture's row", [](ScreenInfo& i) { i.fix.line_length = 5116; },
       std::nullopt},
      {"too small for the screen at scale 1",
       [](ScreenInfo& i) {
         // The line is shortened along with the width, to 319 * 4 bytes, so that the description
         // stays consistent and the scale of 0 is the reason to refuse.
         i.var.xres = 319;
         i.fix.line_length = 1276;
       },
       std::nullopt},
      {"8 bits of palette",
       [](ScreenInfo& i) {
         // With a pseudocolour visual a pixel is an index into the hardware's palette, so there
         // are no channels to pack a colour into.
         i.var.bits_per_pixel = 8;
         i.fix.visual = FB_VISUAL_PSEUDOCOLOR;
       },
       std::nullopt},
      {"bit planes", [](ScreenInfo& i) { i.fix.type = FB_TYPE_PLANES; }, std::nullopt},
      {"a format of the driver's own", [](ScreenInfo& i) { i.var.nonstd = 1; }, std::nullopt},
      {"a channel past the pixel",
       [](ScreenInfo& i) {
         // Bits 28 to 35 would be needed, but the pixel has only 32.
         i.var.red = {28, 8, 0};
       },
       std::nullopt},
      {"a channel offset that wraps",
       [](ScreenInfo& i) {
         // In 32 bits 0xFFFFFFF8 + 16 wraps to 8, which looks like a channel that ends inside the
         // pixel. The offset has to be checked in a way that the sum cannot hide.
         i.var.red = {0xFFFFFFF8u, 16, 0};
       },
       std::nullopt},
      {"a channel without bits",
       [](ScreenInfo& i) {
         i.var.green = {8, 0, 0};
       },
       std::nullopt},
      {"a channel's bits in reverse", [](ScreenInfo& i) { i.var.blue.msb_right = 1; },
       std::nullopt},
  };
  for (const Case& c : cases) {
    // Every case starts again from the default screen, so edits do not add up from case to case.
    ScreenInfo info;
    c.change(info);
    const std::optional<FramebufferPlacement> p = place_picture(info.var, info.fix);
    // This has to be an assertion that ends the test: past the check for an empty placement,
    // c.where is dereferenced, which is valid only because both are known to agree.
    ASSERT_EQ(p.has_value(), c.where.has_value()) << c.what;
    if (!p) continue;
    EXPECT_EQ(p->scale, c.where->scale) << c.what;
    EXPECT_EQ(p->offset, c.where->offset) << c.what;
    EXPECT_EQ(p->stride, c.where->stride) << c.what;
    EXPECT_EQ(p->row_bytes, c.where->row_bytes) << c.what;
    EXPECT_EQ(p->rows, c.where->rows) << c.what;
    // The format is the screen info's, in the machine's byte order.
    EXPECT_EQ(p->format.bits_per_pixel, static_cast<int>(info.var.bits_per_pixel)) << c.what;
    // One field from each channel is compared, which is enough to notice channels that were
    // swapped or left at their defaults.
    EXPECT_EQ(p->format.red.offset, static_cast<int>(info.var.red.offset)) << c.what;
    EXPECT_EQ(p->format.green.length, static_cast<int>(info.var.green.length)) << c.what;
    EXPECT_EQ(p->format.blue.offset, static_cast<int>(info.var.blue.offset)) << c.what;
    EXPECT_EQ(p->format.byte_order, std::endian::native) << c.what;
  }
}

// The console's text given back into a console of another size: from the
// top left, each line cut to the width, and the cursor kept on the screen.
TEST(LinuxConsole, SavedTextKeepsItsPlaceInAConsoleOfAnotherSize) {
  // `rows` and `cols` are the new console's size. In `want`, first_row counts lines of the saved
  // text, while cursor_row counts lines of the new screen.
  struct Case {
    const char* what;
    ConsoleText saved;
    int rows, cols;
    TextPlacement want;
  };
  const Case cases[] = {
      {"the same size",
       {.rows = 50, .cols = 160, .cursor_col = 7, .cursor_row = 2},
       50,
       160,
       {.first_row = 0, .rows = 50, .cols = 160, .cursor_col = 7, .cursor_row = 2}},
      {"fewer lines and columns",
       {.rows = 50, .cols = 160, .cursor_col = 7, .cursor_row = 2},
       30,
       100,
       {.first_row = 0, .rows = 30, .cols = 100, .cursor_col = 7, .cursor_row = 2}},
      {"the cursor on the new last line",
       {.rows = 50, .cols = 160, .cursor_col = 0, .cursor_row = 29},
       30,
       100,
       {.first_row = 0, .rows = 30, .cols = 100, .cursor_col = 0, .cursor_row = 29}},
      {"the cursor below it: lines dropped above",
       {.rows = 50, .cols = 160, .cursor_col = 0, .cursor_row = 40},
       30,
       100,
       {.first_row = 11, .rows = 30, .cols = 100, .cursor_col = 0, .cursor_row = 29}},
      {"the cursor on the saved last line",
       {.rows = 50, .cols = 160, .cursor_col = 3, .cursor_row = 49},
       20,
       160,
       {.first_row = 30, .rows = 20, .cols = 160, .cursor_col = 3, .cursor_row = 19}},
      {"the cursor right of the new width",
       {.rows = 50, .cols = 160, .cursor_col = 120, .cursor_row = 2},
       50,
       100,
       {.first_row = 0, .rows = 50, .cols = 100, .cursor_col = 99, .cursor_row = 2}},
      {"a larger console",
       {.rows = 30, .cols = 100, .cursor_col = 5, .cursor_row = 2},
       100,
       256,
       {.first_row = 0, .rows = 30, .cols = 100, .cursor_col = 5, .cursor_row = 2}},
      {"a larger console, the cursor at the bottom",
       {.rows = 30, .cols = 100, .cursor_col = 0, .cursor_row = 29},
       100,
       256,
       {.first_row = 0, .rows = 30, .cols = 100, .cursor_col = 0, .cursor_row = 29}},
  };
  for (const Case& c : cases) {
    // Rows and columns are the smaller of saved and new. Lines are dropped from the top only when
    // the cursor would fall below the last one: at row 40 of 50 in a console of 30, 40 - 29 = 11
    // go, and the cursor lands on row 29. A column too far right becomes the last one, 120
    // becoming 99 of 100.
    const TextPlacement p = place_saved_text(c.saved, c.rows, c.cols);
    EXPECT_EQ(p.first_row, c.want.first_row) << c.what;
    EXPECT_EQ(p.rows, c.want.rows) << c.what;
    EXPECT_EQ(p.cols, c.want.cols) << c.what;
    EXPECT_EQ(p.cursor_col, c.want.cursor_col) << c.what;
    EXPECT_EQ(p.cursor_row, c.want.cursor_row) << c.what;
  }
}

// A font of 512 glyphs takes the ninth glyph bit from the colours, which
// move up one bit; the text saved under one font goes back under the other.
TEST(LinuxConsole, SavedCellsFollowTheFontsGlyphCount) {
  // A cell has the glyph number in its low byte and the colours in its high byte; `from` and `to`
  // are the glyph counts of the two fonts.
  struct Case {
    std::uint16_t cell;
    int from, to;
    std::uint16_t want;
  };
  // Going up to 512 glyphs, 0x1F in the high byte doubles to 0x3E; going down, 0x0E halves to
  // 0x07. In 0x0F41 bit 8 belongs to the glyph, 0x141 = 321; going down it is dropped, which
  // leaves glyph 0x41. With equal counts or a count of 0 the cell is passed on as it is.
  const Case cases[] = {
      {0x0720, 256, 512, 0x0E20},  // a space, grey on black
      {0x1F41, 256, 512, 0x3E41},  // 'A', bright white on blue
      {0x0E20, 512, 256, 0x0720},
      {0x0F41, 512, 256, 0x0741},  // glyph 321 of 512 has no place in 256
      {0x1F41, 256, 256, 0x1F41},
      {0x0F41, 512, 512, 0x0F41},
      {0x1F41, 0, 512, 0x1F41},  // a count not known
  };
  for (const Case& c : cases)
    EXPECT_EQ(cell_for_glyphs(c.cell, c.from, c.to), c.want)
        << std::hex << c.cell << " from " << std::dec << c.from << " to " << c.to;
}

// The capabilities are listed as half blocks, then full block. The full block counts only if the
// font also has a space, and the half blocks only if both of them, the full block and the space
// are there. Left and right halves (U+258C, U+2590) do not help.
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

// The palette's first eight colours have blue in bit 0 and red in bit 2, the console's the other
// way round, so 1 and 4 trade places, and 3 stands for 6. Text can have 16 colours, 8 and up being
// bright; a background has 8, so a bright colour has to settle for a dim one. Indices from 16 on
// go to a near colour.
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

// Builds a screen from {x, y, colour} triples; pixels not listed keep index 0. x must be below 320
// and y below 200 to land in the visible part.
Screen with_pixels(std::initializer_list<std::array<int, 3>> pixels) {
  Screen s;
  for (auto [x, y, colour] : pixels)
    s.bytes[std::size_t{320} * static_cast<std::size_t>(y) + static_cast<std::size_t>(x)] =
        static_cast<std::uint8_t>(colour);
  return s;
}

TEST(ConsoleCells, EachPatternShowsThePixelsOfItsCells) {
  // What is not named is false, so `full` has no half blocks and `spaces` has neither kind of
  // block.
  const ConsoleCapabilities halves{.half_blocks = true, .full_block = true},
      full{.full_block = true}, spaces{};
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
  // With half blocks a cell covers two pixels, one above the other, so seven columns and two rows
  // show pixel rows 0 to 3. Only the first two hold colours here, hence the blank second row of
  // cells.
  auto cells = console_cells(s, halves, 7, 2);
  ASSERT_EQ(cells.size(), 14u);
  EXPECT_EQ(cells[0], (ConsoleCell{U'\u2580', 15, 0}));
  EXPECT_EQ(cells[1], (ConsoleCell{U'\u2584', 1, 0}));
  EXPECT_EQ(cells[2], (ConsoleCell{U'\u2588', 2, 0}));
  // A background cannot be bright, so the brighter pixel becomes the text colour and the symbol
  // follows it: yellow over blue is an upper half in 11 on 4, and the next column, red over light
  // blue, a lower half in 12 on 1.
  EXPECT_EQ(cells[3], (ConsoleCell{U'\u2580', 11, 4}));
  EXPECT_EQ(cells[4], (ConsoleCell{U'\u2584', 12, 1}));
  EXPECT_EQ(cells[5], (ConsoleCell{U'\u2580', 15, 4}));  // the bottom's nearest dim colour
  EXPECT_EQ(cells[6], blank);
  for (std::size_t i = 7; i < 14; ++i) EXPECT_EQ(cells[i], blank) << i;

  // Without half blocks a cell is a single pixel, so the 2 x 2 cells are pixels (0,0), (1,0),
  // (0,1) and (1,1), and the red one at (1,1) comes last.
  cells = console_cells(s, full, 2, 2);
  EXPECT_EQ(cells, (std::vector<ConsoleCell>{{U'\u2588', 15, 0}, blank, blank, {U'\u2588', 1, 0}}));
  // With spaces alone the colour has to come from the background, so white drops to light grey, 7.
  cells = console_cells(s, spaces, 2, 2);
  EXPECT_EQ(cells, (std::vector<ConsoleCell>{{U' ', 7, 7}, blank, blank, {U' ', 7, 1}}));
}

TEST(ConsoleCells, OnlyTheTopLeftPartThatFitsIsShown) {
  const Screen s = with_pixels({{319, 199, 15}, {0, 0, 15}});
  // A console of 400 x 250 is larger than the picture in both directions, so the picture's last
  // pixel sits at row 199, column 319, and the cells around it must be blank rather than read from
  // beyond the screen.
  auto big = console_cells(s, {false, true}, 400, 250);
  EXPECT_EQ(big[199 * 400 + 319].symbol, U'\u2588');
  EXPECT_EQ(big[199 * 400 + 320], ConsoleCell{});  // right of the screen
  EXPECT_EQ(big[200 * 400 + 0], ConsoleCell{});    // below it
  // With half blocks 100 rows show all 200 lines; pixel (319,199) is the lower half of the last
  // cell.
  auto halves = console_cells(s, {true, true}, 320, 100);
  EXPECT_EQ(halves[99 * 320 + 319].symbol, U'\u2584');
  EXPECT_TRUE(console_cells(s, {true, true}, 0, 0).empty());
}

// Plays a console frame the way the Linux console reads it: cursor
// position, SGR 0, 1, 22, 30-37 and 40-47, erase to the end of the line,
// and UTF-8 symbols.
std::vector<ConsoleCell> play_console(const std::string& bytes, int cols, int rows) {
  // The question marks stand for cells that the frame never touched. console_cells is not expected
  // to give that symbol, so a gap in the frame shows up as a difference.
  std::vector<ConsoleCell> grid(static_cast<std::size_t>(cols * rows), ConsoleCell{U'?', 7, 0});
  int x = 0, y = 0, fg = 7, bg = 0;
  bool bold = false;
  for (std::size_t i = 0; i < bytes.size();) {
    unsigned char b = static_cast<unsigned char>(bytes[i]);
    if (b == 0x1b) {
      EXPECT_EQ(bytes[i + 1], '[');
      // Starting with one zero makes a sequence without numbers read as 0, so a bare "m" resets
      // the colours. "1;33;44" becomes {1, 33, 44}.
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
        // The sequence counts rows and columns from 1, the grid from 0; a missing column means the
        // first one.
        y = p[0] - 1;
        x = p.size() > 1 ? p[1] - 1 : 0;
      } else if (f == 'K') {
        // Erasing fills with the current background and leaves the cursor where it is.
        for (int c = x; c < cols; ++c)
          grid[static_cast<std::size_t>(y) * static_cast<std::size_t>(cols) +
               static_cast<std::size_t>(c)] = {U' ', 7, bg};
      } else if (f == 'm') {
        for (int n : p) {
          // Bold is kept apart from the colour, so 1 and 33 give colour 11 in either order. The
          // numbers are applied from left to right, so a 0 clears only what came before it.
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
      // Three-byte UTF-8: E2 96 80 gives 0x2000 | 0x16 << 6 | 0 = U+2580. The branch below accepts
      // plain ASCII only, so a two-byte symbol would fail the test.
      ch = (b & 0x0F) << 12 | (bytes[i + 1] & 0x3F) << 6 | (bytes[i + 2] & 0x3F);
      i += 3;
    } else {
      EXPECT_LT(b, 0x80);
      ++i;
    }
    // Symbols past the right edge or below the last row are dropped and the column goes on
    // counting. Nothing wraps to the next line, so a frame that writes too far does not fill cells
    // further down.
    if (x < cols && y < rows) {
      ConsoleCell& cell = grid[static_cast<std::size_t>(y) * static_cast<std::size_t>(cols) +
                               static_cast<std::size_t>(x)];
      cell = {ch, ch == U' ' ? 7 : fg + (bold ? 8 : 0), bg};
    }
    ++x;
  }
  return grid;
}

// Compares two routes to the same picture: the cells computed directly, and those read back from
// the byte stream. It covers three sets of symbols and consoles both smaller and larger than the
// picture.
TEST(ConsoleCells, TheFrameAsksForExactlyTheseCells) {
  Screen many;
  std::uint32_t r = 99;
  for (std::size_t i = 0; i < Screen::visible_bytes; ++i) {
    // A fixed seed and unsigned arithmetic, which wraps by definition, give the same pixels on
    // every machine. About a third of them get a colour and the rest stay black, so blank and
    // filled cells alternate in short runs.
    r = r * 1103515245 + 12345;
    if ((r >> 16) % 3 == 0) many.bytes[i] = static_cast<std::uint8_t>(r >> 8);
  }
  const Screen sparse = with_pixels({{3, 3, 15}, {100, 40, 9}});
  // The cast gives both pointers one type, without which the list's element type could not be
  // deduced.
  for (const Screen* s : {static_cast<const Screen*>(&many), &sparse}) {
    for (ConsoleCapabilities caps :
         {ConsoleCapabilities{.half_blocks = true, .full_block = true},
          ConsoleCapabilities{.full_block = true}, ConsoleCapabilities{}}) {
      for (auto [cols, rows] : {std::pair{160, 50}, std::pair{80, 30}, std::pair{400, 250}}) {
        auto want = console_cells(*s, caps, cols, rows);
        // A space shows its background only; the text colour is anything.
        auto got = play_console(encode_console_frame(*s, caps, cols, rows), cols, rows);
        // play_console records 7 as the text colour of every space, so the wanted cells are
        // brought to the same form before the comparison.
        for (ConsoleCell& c : want)
          if (c.symbol == U' ') c.foreground = 7;
        EXPECT_EQ(got, want) << caps.half_blocks << caps.full_block << " " << cols << "x" << rows;
      }
    }
  }
}

}  // namespace
}  // namespace kvt
