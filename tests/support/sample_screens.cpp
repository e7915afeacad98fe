/*
 * Builds the screens and font bytes that pixel tests work with. sample_chart gets its screen by
 * running the viewer on a font file it has just written, while every_colour_screen and
 * every_pattern_screen compute their pixels directly. every_colour_spot repeats the block layout
 * of every_colour_screen, so the two must change together.
 */
#include "sample_screens.h"

#include <algorithm>
#include <stdexcept>

#include "font_format.h"
#include "scripted_machine.h"
#include "temp_dir.h"
#include "viewer_run.h"

namespace kvt::test {

std::vector<std::uint8_t> sample_kvt_font(const std::string& raw_font_path) {
  std::vector<std::uint8_t> raw = read_bytes(raw_font_path);
  // 95 glyphs of eight one-byte rows make 760 bytes; the length is all that is checked.
  if (raw.size() != std::size_t{95} * 8)
    throw std::runtime_error("not the 8x8 sample font: " + raw_font_path);
  auto header = header_bytes(FontHeader{});  // 8x8, 95 characters from 32
  std::vector<std::uint8_t> file(header.size() + raw.size());
  std::copy(header.begin(), header.end(), file.begin());
  std::copy(raw.begin(), raw.end(), file.begin() + static_cast<long>(header.size()));
  return file;
}

Screen sample_chart(const std::string& raw_font_path) {
  TempDir dir;
  write_bytes(dir / "sample.kvt", sample_kvt_font(raw_font_path));
  ScriptedMachine machine(dir.path().string());
  machine.tail = "sample";
  if (run_viewer(machine) != 0) throw std::runtime_error("the viewer did not show the sample");
  // No keys are scripted, so the viewer's first wait for one finds the input ended; the screen was
  // copied just before that.
  return machine.screen_at_key;
}

Screen every_colour_screen() {
  Screen s;
  // Pixel (45, 30) lies in column 2 and row 2 of the blocks, so it gets entry 2 + 16 * 2 = 34.
  for (std::size_t y = 0; y < 192; ++y)
    for (std::size_t x = 0; x < Screen::width; ++x)
      s.bytes[y * Screen::width + x] = static_cast<std::uint8_t>(x / 20 + 16 * (y / 12));
  // A xorshift generator with a fixed seed gives the same pixels on every run. The seed must not
  // be 0, which would stay 0.
  std::uint32_t v = 2463534242u;
  for (std::size_t i = 192 * Screen::width; i < Screen::visible_bytes; ++i) {
    v ^= v << 13;
    v ^= v >> 17;
    v ^= v << 5;
    s.bytes[i] = static_cast<std::uint8_t>(v);
  }
  return s;
}

// Entry 34 gives (50, 30), in the block that spans x 40 to 59 and y 24 to 35.
Spot every_colour_spot(std::uint8_t entry) { return {entry % 16 * 20 + 10, entry / 16 * 12 + 6}; }

const std::vector<PinnedColour>& pinned_colours() {
  // Each channel is the 6-bit level times 255 / 63, rounded: 42 gives 170, and 39 gives 157.9, so
  // 158.
  static const std::vector<PinnedColour> colours = {
      {0, {0, 0, 0}},         // 0 0 0
      {1, {0, 0, 170}},       // 0 0 42
      {6, {170, 85, 0}},      // 42 21 0: brown, not dark yellow
      {7, {170, 170, 170}},   // 42 42 42
      {8, {85, 85, 85}},      // 21 21 21
      {14, {255, 255, 85}},   // 63 63 21
      {15, {255, 255, 255}},  // 63 63 63
      {17, {20, 20, 20}},     // grey 5
      {23, {97, 97, 97}},     // grey 24
      {31, {255, 255, 255}},  // grey 63
      {32, {0, 0, 255}},      // 0 0 63: the hue ring starts at blue
      {40, {255, 0, 0}},      // 63 0 0
      {44, {255, 255, 0}},    // 63 63 0
      {57, {158, 125, 255}},  // 39 31 63
      {105, {28, 0, 113}},    // 7 0 28
      {129, {69, 57, 113}},   // 17 14 28
      {200, {32, 32, 65}},    // 8 8 16
      {247, {45, 49, 65}},    // 11 12 16: the last hue
      {248, {0, 0, 0}},       // black from here on
      {255, {0, 0, 0}},
  };
  return colours;
}

Screen every_pattern_screen(int width, int height, int per_row) {
  Screen s;
  const int patterns = 1 << (width * height);
  // Cell 0 full, then the patterns 0 .. patterns-2; the last row filled up
  // with full cells.
  const int rows = (patterns + 1 + per_row - 1) / per_row;
  // With 2x3 cells, 16 to a row, that is 5 rows: cells 1 to 63 show patterns 0 to 62, and cells 64
  // to 79 are full. Cell 5 shows pattern 4, which is bit 2, the pixel (0, 1).
  for (int i = 0; i < rows * per_row; ++i) {
    const int mask = i == 0 || i > patterns - 1 ? patterns - 1 : i - 1;
    // The text colours but black, then the palette's bright and pale hues
    // (32-103), none of them near black.
    const auto colour = static_cast<std::uint8_t>(i < 15 ? 1 + i : 32 + (i * 5) % 72);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if ((mask >> (width * y + x)) & 1)
          s.bytes[static_cast<std::size_t>((i / per_row) * height + y) * Screen::width +
                  static_cast<std::size_t>((i % per_row) * width + x)] = colour;
  }
  return s;
}

}  // namespace kvt::test
