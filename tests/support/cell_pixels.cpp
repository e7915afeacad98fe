/*
 * Checks a terminal screenshot against the screen it should show. The lit bounding box gives the
 * origin and size of a cell, and that grid then tells the comparison where to sample. One pixel at
 * the centre of each cell part is held against the palette, so blurred edges between parts do not
 * matter.
 */
#include "cell_pixels.h"

#include <algorithm>
#include <cstdlib>

#include "display/vga_palette.h"

namespace kvt::test {

namespace {

// The tolerance holds for each channel on its own and is inclusive.
bool near(Rgb a, Rgb b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.b - b.b) <= tolerance;
}

}  // namespace

std::optional<CellGrid> find_grid(const RgbImage& shot, int cols, int rows, int top) {
  // The box starts inside out, so the first lit pixel sets all four edges and x1 stays -1 when
  // nothing is lit.
  int x0 = shot.width, y0 = shot.height, x1 = -1, y1 = -1;
  for (int y = top; y < shot.height; ++y)
    for (int x = 0; x < shot.width; ++x)
      if (!near(shot.at(x, y), {0, 0, 0}, 40)) {
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
      }
  // A box that does not divide evenly is refused rather than rounded: 640 pixels over 80 columns
  // give 8, while 641 give nothing.
  if (x1 < 0 || (x1 - x0 + 1) % cols != 0 || (y1 - y0 + 1) % rows != 0) return std::nullopt;
  return CellGrid{x0, y0, (x1 - x0 + 1) / cols, (y1 - y0 + 1) / rows};
}

// The parts of cols x rows cells that are not as the screen has them under
// the pattern, looked at in their centres: lit in the pixel's palette
// colour, else black. Returns a description of the first few; empty where
// all agree.
std::vector<std::string> wrong_parts(const RgbImage& shot, const CellGrid& g, const Screen& screen,
                                     PatternSize part, int cols, int rows) {
  std::vector<std::string> wrong;
  long count = 0;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c)
      for (int dy = 0; dy < part.height; ++dy)
        for (int dx = 0; dx < part.width; ++dx) {
          const int sx = c * part.width + dx, sy = r * part.height + dy;
          const std::uint8_t v = sx < 320 && sy < 200 ? screen.pixel(static_cast<std::size_t>(sx),
                                                                     static_cast<std::size_t>(sy))
                                                      : 0;
          const Rgb want = vga_palette()[v];
          // The middle of part dx in integer arithmetic: with cells 8 wide and 2 parts across, the
          // offsets are 8/4 = 2 and 24/4 = 6.
          const int x = g.x + c * g.width + (2 * dx + 1) * g.width / (2 * part.width);
          const int y = g.y + r * g.height + (2 * dy + 1) * g.height / (2 * part.height);
          const Rgb got = x < shot.width && y < shot.height ? shot.at(x, y) : Rgb{1, 2, 3};
          if (near(got, want, 8)) continue;
          // Counting goes on past the sixth, so the closing line can give the true total.
          if (++count <= 6)
            wrong.push_back("cell " + std::to_string(c) + "," + std::to_string(r) + " part " +
                            std::to_string(dx) + "," + std::to_string(dy) + ": " +
                            std::to_string(got.r) + "," + std::to_string(got.g) + "," +
                            std::to_string(got.b) + " for " + std::to_string(want.r) + "," +
                            std::to_string(want.g) + "," + std::to_string(want.b));
        }
  if (count > 6) wrong.push_back(std::to_string(count) + " parts in all");
  return wrong;
}

}  // namespace kvt::test
