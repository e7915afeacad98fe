// A picture of a font: every glyph it has, sixteen to a row, the row of
// codes 0x40 to 0x4F labelled "40" at its left and each column by its last
// hex digit at the top; each glyph framed in grey, its ink black on white.
// Written as a PNG file (by libpng) at a whole-number scale, each pixel of
// the chart a square of scale x scale.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "bitmap_font.h"

namespace kvt::conv {

struct ChartRgb {
  std::uint8_t r, g, b;
  bool operator==(const ChartRgb&) const = default;
};

// The chart's colours, by palette index.
enum ChartColour : std::uint8_t { paper = 0, frame = 1, label = 2, ink = 3 };
inline constexpr std::array<ChartRgb, 4> chart_palette = {
    {{255, 255, 255}, {192, 192, 192}, {96, 96, 96}, {0, 0, 0}}};

struct Chart {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // a ChartColour each, row by row
  std::uint8_t at(int x, int y) const {
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)];
  }
};

// Where the glyph of the font's index lies in its chart: its top left pixel.
struct ChartPlace {
  int x = 0;
  int y = 0;
};

// The rows run from the row of first_char (its code with the last hex
// digit 0) on, in the font's order of codes (so a font that wraps past 255
// goes on with the row of 0); the margins, label column and header are
// fixed, the spaces between glyphs grow with nothing but the glyph size.
ChartPlace chart_place(const BitmapFont& font, unsigned index);
Chart draw_chart(const BitmapFont& font);

// The largest chart side, in pixels, that kvtconv writes.
inline constexpr long max_chart_side = 32768;

// The chart as a PNG image, each pixel scale x scale; fails (with the
// reason) where the image would be larger than max_chart_side either way.
bool png_bytes(const Chart& chart, unsigned scale, std::vector<std::uint8_t>& out,
               std::string& error);

}  // namespace kvt::conv
