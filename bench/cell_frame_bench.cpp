// Turning the screen into terminal output: time per frame, and the bytes a
// frame writes per cell shown.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "bench_fonts.h"
#include "display/terminal/cell_frame.h"
#include "draw_glyph.h"
#include "startup.h"
#include "viewer_run.h"

namespace {

// The chart of an 8x8 font with about half its bits set, as the viewer draws it.
kvt::Screen chart_screen() {
  std::vector<std::uint8_t> font = kvt::bench::half_inked_font(8, 8, 88172645u);
  kvt::FontHeader h = kvt::read_header(font);
  kvt::Screen screen;
  kvt::ViewerState s = kvt::ViewerState::from_header(h);
  kvt::draw_chart(s, font, screen);
  return screen;
}

// The whole screen lit in a pattern of every colour: the worst case.
kvt::Screen full_screen() {
  kvt::Screen screen;
  for (std::size_t i = 0; i < kvt::Screen::visible_bytes; ++i)
    screen.bytes[i] = static_cast<std::uint8_t>((i * 7 + i / 320) % 3 == 0 ? 15 : 0);
  return screen;
}

void encode(benchmark::State& state, const kvt::Screen& screen, kvt::CellPattern pattern, int cols,
            int rows) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string frame = kvt::encode_frame(screen, pattern, cols, rows);
    bytes = frame.size();
    benchmark::DoNotOptimize(frame.data());
  }
  kvt::PatternSize p = kvt::pattern_size(pattern);
  const double cells = std::min(cols, 320 / p.width) * double(std::min(rows, 200 / p.height));
  state.counters["bytes_per_frame"] = static_cast<double>(bytes);
  state.counters["bytes_per_cell"] = static_cast<double>(bytes) / cells;
}

void BM_FrameChartHalfBlocks(benchmark::State& s) {
  encode(s, chart_screen(), kvt::CellPattern::half_blocks, 100, 50);
}
void BM_FrameChartBraille(benchmark::State& s) {
  encode(s, chart_screen(), kvt::CellPattern::braille, 60, 30);
}
void BM_FrameFullHalfBlocks(benchmark::State& s) {
  encode(s, full_screen(), kvt::CellPattern::half_blocks, 320, 100);
}
void BM_FrameFullQuadrants(benchmark::State& s) {
  encode(s, full_screen(), kvt::CellPattern::quadrants, 160, 100);
}
void BM_FrameFullBraille(benchmark::State& s) {
  encode(s, full_screen(), kvt::CellPattern::braille, 160, 50);
}
// The frame against the text of the rows that hold lit cells: every cell
// from the first column to the last lit one as its character alone (a blank
// as one space), without any cursor move, colour or erase.
void frame_against_lit_rows(benchmark::State& state, kvt::ColourDepth depth) {
  const kvt::Screen screen = chart_screen();
  const int cols = 200, rows = 60;
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string frame = kvt::encode_frame(screen, kvt::CellPattern::half_blocks, cols, rows, depth);
    bytes = frame.size();
    benchmark::DoNotOptimize(frame.data());
  }
  std::size_t lit_row_bytes = 0;
  for (int r = 0; r < rows && 2 * r + 1 < 200; ++r) {
    int last = -1;
    std::size_t row_bytes = 0;
    for (int c = 0; c < std::min(cols, 320); ++c) {
      bool lit =
          screen.pixel(c, 2 * std::size_t(r)) != 0 || screen.pixel(c, 2 * std::size_t(r) + 1) != 0;
      if (lit) last = c;
    }
    for (int c = 0; c <= last; ++c)
      row_bytes +=
          screen.pixel(c, 2 * std::size_t(r)) != 0 || screen.pixel(c, 2 * std::size_t(r) + 1) != 0
              ? 3
              : 1;
    lit_row_bytes += row_bytes;
  }
  state.counters["bytes_per_frame"] = static_cast<double>(bytes);
  state.counters["lit_row_bytes"] = static_cast<double>(lit_row_bytes);
  state.counters["ratio"] = static_cast<double>(bytes) / static_cast<double>(lit_row_bytes);
}
void BM_FrameChartAgainstLitRows16(benchmark::State& s) {
  frame_against_lit_rows(s, kvt::ColourDepth::standard16);
}
void BM_FrameChartAgainstLitRows24(benchmark::State& s) {
  frame_against_lit_rows(s, kvt::ColourDepth::direct24);
}
BENCHMARK(BM_FrameChartAgainstLitRows16);
BENCHMARK(BM_FrameChartAgainstLitRows24);
BENCHMARK(BM_FrameChartHalfBlocks);
BENCHMARK(BM_FrameChartBraille);
BENCHMARK(BM_FrameFullHalfBlocks);
BENCHMARK(BM_FrameFullQuadrants);
BENCHMARK(BM_FrameFullBraille);

}  // namespace
