// What the viewer's drawing costs beside the cheapest thing a screen can
// take, clearing all 64,000 visible bytes, measured in the same run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include "bench_fonts.h"
#include "draw_glyph.h"
#include "font_format.h"
#include "startup.h"
#include "viewer_run.h"

namespace {

using kvt::bench::half_inked_font;

void BM_ClearScreen(benchmark::State& state) {
  kvt::Screen screen;
  for (auto _ : state) {
    std::memset(screen.bytes.data(), 0, kvt::Screen::visible_bytes);
    benchmark::DoNotOptimize(screen.bytes.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ClearScreen);

// Width and height of the font. In all but 8x8 and 16x16, glyphs of the
// chart cross the end of the 65,536-byte window (in 8x255 and 32x255 every
// glyph of the first line does).
// The third argument is the way of drawing (kvt::DrawingWay: 0 portable, 1
// AVX2, 2 AVX-512); a way this processor lacks is skipped.
void BM_DrawChart(benchmark::State& state) {
  auto font = half_inked_font(static_cast<std::uint8_t>(state.range(0)),
                              static_cast<std::uint8_t>(state.range(1)));
  const auto way = static_cast<kvt::DrawingWay>(state.range(2));
  if (!kvt::can_draw(way)) {
    state.SkipWithError("this processor cannot draw that way");
    return;
  }
  kvt::Screen screen;
  for (auto _ : state) {
    kvt::ViewerState s = kvt::ViewerState::from_header(kvt::read_header(font));
    kvt::draw_chart(s, font, screen, way);
    benchmark::DoNotOptimize(screen.bytes.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_DrawChart)->Apply([](benchmark::internal::Benchmark* b) {
  for (int way = 0; way < 3; ++way)
    for (auto [width, height] :
         {std::pair{8, 8}, {16, 16}, {32, 32}, {8, 255}, {32, 64}, {32, 255}})
      b->Args({width, height, way});
});

// The obvious loop, a test and a branch for every bit, for comparison.
void BM_DrawChartBitByBit(benchmark::State& state) {
  const auto size = static_cast<std::uint8_t>(state.range(0));
  auto font = half_inked_font(size, size);
  kvt::FontHeader h = kvt::read_header(font);
  kvt::Screen screen;
  for (auto _ : state) {
    std::size_t pen_y = 0;
    auto draw = [&](std::uint8_t c, std::size_t pen_x) {
      if (!kvt::has_glyph(h, c)) return;
      std::size_t src = kvt::glyph_offset(h, kvt::glyph_index(h, c));
      std::size_t row = 320 * pen_y + pen_x;
      for (unsigned y = 0; y < h.height; ++y, row += 320) {
        std::size_t dst = row;
        for (unsigned b = 0; b < kvt::row_bytes(h.width); ++b, ++src) {
          for (unsigned mask = 0x80; mask != 0; mask >>= 1, ++dst) {
            if ((font[src] & mask) && dst < screen.bytes.size()) screen.bytes[dst] = 15;
          }
        }
      }
    };
    std::uint8_t code = 32;
    for (int line = 0; line < 10; ++line, pen_y += h.height)
      for (int k = 0; k < 10; ++k) draw(code++, k * std::size_t{h.width});
    const char word[] = "Thanx";
    for (int i = 0; i < 5; ++i) draw(static_cast<std::uint8_t>(word[i]), i * std::size_t{h.width});
    benchmark::DoNotOptimize(screen.bytes.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_DrawChartBitByBit)->Arg(8);

}  // namespace
