// The sample chart as each kind of terminal gets it, in a window of
// 320 s x 200 s pixels for the scales s = 1 to 6: time to encode the frame
// and the bytes the terminal gets. Sixel and kitty draw it at scale s;
// cells show it in that window's cells of 6x13 pixels (xterm's), in the
// least dense pattern that fits.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "display/terminal/cell_frame.h"
#include "display/terminal/kitty_encoder.h"
#include "display/terminal/sixel_encoder.h"
#include "font_format.h"
#include "viewer_run.h"

namespace {

// The chart of the project's 8x8 sample font, as the viewer draws it.
kvt::Screen sample_chart() {
  std::ifstream in(SAMPLE_FONT_PATH, std::ios::binary);
  std::vector<std::uint8_t> raw{std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>()};
  if (raw.size() != std::size_t{95} * 8)
    throw std::runtime_error("sample font missing: " SAMPLE_FONT_PATH);
  kvt::FontHeader h;
  auto head = kvt::header_bytes(h);
  std::vector<std::uint8_t> font(head.size() + raw.size());
  std::copy(head.begin(), head.end(), font.begin());
  std::copy(raw.begin(), raw.end(), font.begin() + head.size());
  kvt::Screen screen;
  kvt::ViewerState s = kvt::ViewerState::from_header(h);
  kvt::draw_chart(s, font, screen);
  return screen;
}

template <std::string (*encode)(const kvt::Screen&, int)>
void BM_PixelFrame(benchmark::State& state) {
  const kvt::Screen screen = sample_chart();
  const int scale = static_cast<int>(state.range(0));
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string frame = encode(screen, scale);
    bytes = frame.size();
    benchmark::DoNotOptimize(frame.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

std::string cells(const kvt::Screen& screen, int scale) {
  const int cols = 320 * scale / 6, rows = 200 * scale / 13;
  return kvt::encode_frame(screen, kvt::choose_pattern(screen, cols, rows), cols, rows);
}

BENCHMARK(BM_PixelFrame<kvt::encode_sixel>)->Name("BM_SixelSampleChart")->DenseRange(1, 6);
BENCHMARK(BM_PixelFrame<kvt::encode_kitty>)->Name("BM_KittySampleChart")->DenseRange(1, 6);
BENCHMARK(BM_PixelFrame<cells>)->Name("BM_CellsSampleChart")->DenseRange(1, 6);

}  // namespace
