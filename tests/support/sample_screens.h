// Screens the pixel tests show: the viewer's own chart and one that uses
// every palette entry.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "display/vga_palette.h"
#include "screen.h"

namespace kvt::test {

// The chart the viewer draws for a raw 8x8 font file of codes 32 to 126
// (the project's sample font), as its in-memory run leaves the screen.
Screen sample_chart(const std::string& raw_font_path);

// That raw font as a KVT font file: the maker's first values (8x8, 95
// characters from 32) before its glyphs.
std::vector<std::uint8_t> sample_kvt_font(const std::string& raw_font_path);

// All 256 palette entries as 20x12 blocks, sixteen to a row, and below them
// eight rows of single pixels in changing colours, so that runs of one, many
// colours in a band and the last, partly filled band are all there.
Screen every_colour_screen();

// The middle of the block of palette entry `entry` on that screen.
struct Spot {
  int x, y;
};
Spot every_colour_spot(std::uint8_t entry);

// Every pixel pattern of one cell of width x height pixels (2x3: the 64 of
// the sextants, 2x4: the 256 of the octants), cell i showing pattern i with
// bit (width * y + x) its pixel (x, y), `per_row` cells to a row, each in
// a colour of its own. The first and last cells are full, so that the lit
// area's corners are the cells' grid's.
Screen every_pattern_screen(int width, int height, int per_row);

// Palette entries and their 8-bit colours written out from the hardware's
// 6-bit levels (63 is 255), so that a fault in the palette shows in tests
// that otherwise take their colours from it.
struct PinnedColour {
  std::uint8_t entry;
  Rgb rgb;
};
const std::vector<PinnedColour>& pinned_colours();

}  // namespace kvt::test
