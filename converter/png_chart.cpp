/*
 * Lays a font out as a grid of palette indices and encodes the grid as a PNG image. draw_chart
 * sizes the picture, then paints labels, frames and ink, taking each glyph's spot from chart_place
 * so that both agree on the layout. png_bytes checks the scaled size, prepares libpng with
 * callbacks that reach a PngWriter, and has encode write the rows. A libpng failure there jumps
 * back to the start of encode, and png_bytes then cleans up.
 */
#include "png_chart.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>

namespace kvt::conv {
namespace {

// Hex digits of 3x5 pixels for the labels, a row of three bits each.
constexpr std::uint8_t digits[16][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7},
    {5, 5, 7, 1, 1}, {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1},
    {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7}, {7, 5, 7, 5, 5}, {6, 5, 6, 5, 6},
    {7, 4, 4, 4, 7}, {6, 5, 5, 5, 6}, {7, 4, 7, 4, 7}, {7, 4, 7, 4, 4}};
constexpr int digit_width = 3;
constexpr int digit_height = 5;
constexpr int margin = 4;
// The label column (two digits and a space) and the header (one digit and a space).
constexpr int grid_x = margin + 2 * digit_width + 1 + 3;
// The grid thus starts at x = 4 + 6 + 1 + 3 = 14 and y = 4 + 5 + 3 = 12.
constexpr int grid_y = margin + digit_height + 3;
constexpr int gap = 2;

// A glyph's frame is one pixel around it; columns and rows are at least as
// wide and tall as their labels.
int pitch_x(const BitmapFont& f) { return std::max(f.width + 2, digit_width) + gap; }
// An 8x16 font has pitches of 8 + 2 + 2 = 12 across and 16 + 2 + 2 = 20 down.
int pitch_y(const BitmapFont& f) { return std::max(f.height + 2, digit_height) + gap; }
// The mask wraps the difference: with first_char 0xF0, code 0x05 gives (0 - 15) & 15 = 1, the row
// below. It also keeps the result under 16, so a full font starting at 0x41 puts code 0x40 back in
// row 0.
int row_of(const BitmapFont& f, std::uint8_t code) {
  return ((code >> 4) - (f.first_char >> 4)) & 15;
}

// The highest of the three bits is the left pixel: 6 is 110, so left and middle are set. Nothing
// is clipped, so the digit must lie wholly inside the chart and d must be under 16.
void put_digit(Chart& c, int x, int y, unsigned d) {
  for (int r = 0; r < digit_height; ++r)
    for (int k = 0; k < digit_width; ++k)
      if ((digits[d][r] >> (digit_width - 1 - k)) & 1)
        c.pixels[static_cast<std::size_t>(y + r) * static_cast<std::size_t>(c.width) +
                 static_cast<std::size_t>(x + k)] = label;
}

struct PngWriter {
  std::vector<std::uint8_t>* out = nullptr;
  char error[200] = "";
};

void on_write(png_structp png, png_bytep data, png_size_t size) {
  auto* w = static_cast<PngWriter*>(png_get_io_ptr(png));
  w->out->insert(w->out->end(), data, data + size);
}
void on_flush(png_structp) {}
void on_error(png_structp png, png_const_charp message) {
  auto* w = static_cast<PngWriter*>(png_get_error_ptr(png));
  // Copies at most 199 characters; the array starts zeroed, so the last byte still ends the text.
  std::strncpy(w->error, message, sizeof w->error - 1);
  // libpng requires that an error handler does not return; this lands at the setjmp in encode.
  png_longjmp(png, 1);
}
void on_warning(png_structp, png_const_charp) {}

// libpng reports failures by longjmp, which must not cross C++ objects
// that need destroying: everything lives in the caller.
bool encode(png_structp png, png_infop info, const Chart& chart, unsigned scale,
            std::uint8_t* row) {
  if (setjmp(png_jmpbuf(png))) return false;
  // A bit depth of 2 allows the indices 0 to 3, just enough for the four colours.
  png_set_IHDR(png, info, static_cast<png_uint_32>(chart.width) * scale,
               static_cast<png_uint_32>(chart.height) * scale, 2, PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color palette[chart_palette.size()];
  for (std::size_t i = 0; i < chart_palette.size(); ++i)
    palette[i] = {chart_palette[i].r, chart_palette[i].g, chart_palette[i].b};
  png_set_PLTE(png, info, palette, static_cast<int>(chart_palette.size()));
  png_write_info(png, info);
  png_set_packing(png);  // one byte a pixel in, two bits a pixel out
  for (int y = 0; y < chart.height; ++y) {
    const std::uint8_t* src =
        chart.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(chart.width);
    // Each row is widened once and written scale times: at scale 2 the pixels 0 1 3 become 0 0 1 1
    // 3 3, in two equal rows.
    if (scale == 1) {
      std::memcpy(row, src, static_cast<std::size_t>(chart.width));
    } else {
      std::uint8_t* dst = row;
      for (int x = 0; x < chart.width; ++x)
        for (unsigned k = 0; k < scale; ++k) *dst++ = src[x];
    }
    for (unsigned k = 0; k < scale; ++k) png_write_row(png, row);
  }
  png_write_end(png, info);
  return true;
}

}  // namespace

// The + 1 steps over the frame. In an 8x16 font starting at 0x20, code 0x41 lies at x = 14 + 12 +
// 1 = 27 and y = 12 + 2 * 20 + 1 = 53.
ChartPlace chart_place(const BitmapFont& font, unsigned index) {
  const std::uint8_t code = font.code(index);
  return {grid_x + (code & 15) * pitch_x(font) + 1,
          grid_y + row_of(font, code) * pitch_y(font) + 1};
}

Chart draw_chart(const BitmapFont& font) {
  int rows = 1;
  // Looks at every code, since a font that wraps may end in row 0 again.
  for (unsigned i = 0; i < font.count; ++i) rows = std::max(rows, row_of(font, font.code(i)) + 1);
  Chart c;
  // No gap follows the last column: glyphs 8 wide give 14 + 16 * 12 - 2 + 4 = 208.
  c.width = grid_x + 16 * pitch_x(font) - gap + margin;
  c.height = grid_y + rows * pitch_y(font) - gap + margin;
  c.pixels.assign(static_cast<std::size_t>(c.width) * static_cast<std::size_t>(c.height), paper);
  auto px = [&](int x, int y) -> std::uint8_t& {
    return c.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(c.width) +
                    static_cast<std::size_t>(x)];
  };
  for (unsigned col = 0; col < 16; ++col)
    put_digit(c,
              grid_x + static_cast<int>(col) * pitch_x(font) + (font.width + 2 - digit_width) / 2,
              margin, col);
  for (int r = 0; r < rows; ++r) {
    const unsigned high = ((font.first_char >> 4) + static_cast<unsigned>(r)) & 15;
    // Centred on the framed glyph. At height 1 the offset is (3 - 5) / 2 = -1, and the space below
    // the header takes that pixel.
    const int y = grid_y + r * pitch_y(font) + (font.height + 2 - digit_height) / 2;
    put_digit(c, margin, y, high);
    put_digit(c, margin + digit_width + 1, y, 0);
  }
  for (unsigned i = 0; i < font.count; ++i) {
    const ChartPlace at = chart_place(font, i);
    for (int x = -1; x <= font.width; ++x)
      px(at.x + x, at.y - 1) = px(at.x + x, at.y + font.height) = frame;
    for (int y = 0; y < font.height; ++y)
      px(at.x - 1, at.y + y) = px(at.x + font.width, at.y + y) = frame;
    const auto rows_of_glyph = font.glyph(i);
    // Bit 7 is the leftmost pixel of a byte: x = 9 is bit 6 of byte 1. Stopping at the width keeps
    // padding bits out of the picture.
    for (int y = 0; y < font.height; ++y)
      for (int x = 0; x < font.width; ++x)
        if ((rows_of_glyph[static_cast<std::size_t>(y) * font.row_bytes() +
                           static_cast<std::size_t>(x) / 8] >>
             (7 - x % 8)) &
            1)
          px(at.x + x, at.y + y) = ink;
  }
  return c;
}

bool png_bytes(const Chart& chart, unsigned scale, std::vector<std::uint8_t>& out,
               std::string& error) {
  // Glyphs 255 wide make a chart 4,160 wide: scale 7 gives 29,120 and passes, scale 8 gives 33,280
  // and fails.
  const long w = chart.width * static_cast<long>(scale),
             h = chart.height * static_cast<long>(scale);
  if (w > max_chart_side || h > max_chart_side) {
    error = "the chart at scale " + std::to_string(scale) + " would be " + std::to_string(w) + "x" +
            std::to_string(h) + " pixels, more than " + std::to_string(max_chart_side) +
            " either way; choose a smaller --scale";
    return false;
  }
  // A chart that is too large leaves out as it was; a later failure may leave part of an image in
  // it.
  out.clear();
  PngWriter writer;
  writer.out = &out;
  // Allocated here and not in encode, where a longjmp would skip its destructor.
  std::vector<std::uint8_t> row(static_cast<std::size_t>(w));
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &writer, on_error, on_warning);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  bool ok = info != nullptr;
  if (ok) {
    png_set_write_fn(png, &writer, on_write, on_flush);
    ok = encode(png, info, chart, scale, row.data());
  }
  png_destroy_write_struct(&png, &info);
  if (!ok)
    error =
        std::string("libpng failed: ") + (writer.error[0] != '\0' ? writer.error : "out of memory");
  return ok;
}

}  // namespace kvt::conv
