// Any screen as the cell frame of a terminal of any size, in each pattern
// and colour depth, played onto a grid by the tests' own terminal reader:
// each cell must show its pixels in their colours, and where a cell of
// quadrants, sextants, octants or braille holds several colours, all its
// lit pixels in the first one's (row by row), as the frame promises.
#include "display/terminal/cell_frame.h"

#include <cstdint>

#include "fuzz_screen.h"
#include "support/terminal_grid.h"

namespace {

// The screen as the pattern can show it: in each cell of the patterns of
// one colour a cell, every lit pixel in the colour of the cell's first;
// the others show the screen as it is. (Through a pointer: the array's own
// operator[] is a call of its own here, with the coverage hooks of the code
// under test.)
KVT_FUZZ_UNTRACED const kvt::Screen& as_shown(const kvt::Screen& screen, kvt::CellPattern pattern) {
  if (pattern == kvt::CellPattern::spaces || pattern == kvt::CellPattern::half_blocks)
    return screen;
  static kvt::Screen shown;
  shown = screen;
  const kvt::PatternSize s = kvt::pattern_size(pattern);
  const auto w = static_cast<std::size_t>(s.width), h = static_cast<std::size_t>(s.height);
  std::uint8_t* bytes = shown.bytes.data();
  for (std::size_t y0 = 0; y0 + h <= 200; y0 += h)
    for (std::size_t x0 = 0; x0 < 320; x0 += w) {
      std::uint8_t first = 0;
      for (std::size_t dy = 0; dy < h; ++dy)
        for (std::size_t dx = 0; dx < w; ++dx) {
          std::uint8_t& v = bytes[(y0 + dy) * 320 + x0 + dx];
          if (v == 0) continue;
          if (first == 0) first = v;
          v = first;
        }
    }
  return shown;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static kvt::Screen screen;
  kvt::fuzz::draw_screen(data, size, screen);
  if (size < kvt::fuzz::settings_bytes) return 0;
  const int cols = 1 + data[0] % 200, rows = 1 + data[1] % 120;
  const auto pattern = static_cast<kvt::CellPattern>(data[2] % 6);
  const auto depth = static_cast<kvt::ColourDepth>(data[3] % 3);
  const std::string frame = kvt::encode_frame(screen, pattern, cols, rows, depth);
  static kvt::test::TerminalGrid grid;
  kvt::test::play(frame, cols, rows, grid);
  if (!kvt::test::compare_with_screen(grid, pattern, as_shown(screen, pattern), depth).empty())
    __builtin_trap();
  return 0;
}
