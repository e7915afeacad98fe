#include "display/terminal/sixel_encoder.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>

#include "display/vga_palette.h"

namespace kvt {
namespace {

constexpr int band_rows = 6;

void append_number(std::string& out, int n) {
  char buf[12];
  auto r = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, r.ptr);
}

// Appends count copies of the sixel with bits, as a repeat where shorter.
void append_run(std::string& out, int bits, int count) {
  const char c = static_cast<char>('?' + bits);
  if (count > 3) {
    out += '!';
    append_number(out, count);
    out += c;
  } else {
    out.append(static_cast<std::size_t>(count), c);
  }
}

}  // namespace

int sixel_percent(std::uint8_t level) {
  // Decoders turn percents back differently: libsixel and ImageMagick round
  // p * 255 / 100, xterm scales to 16 bits and keeps the high byte. Of the
  // percents both bring back within one of the level, the one a plainly
  // truncating decoder gets closest with.
  int best = 0, best_error = 1000;
  for (int p = 0; p <= 100; ++p) {
    const int rounded = (p * 255 + 50) / 100, high_byte = p * 65535 / 100 / 256;
    if (std::abs(rounded - level) > 1 || std::abs(high_byte - level) > 1) continue;
    const int error = 4 * std::abs(p * 255 / 100 - level) + std::abs(rounded - level);
    if (error < best_error) best = p, best_error = error;
  }
  return best;
}

std::string encode_sixel(const Screen& screen, int scale) {
  scale = std::max(scale, 1);
  const int width = static_cast<int>(Screen::width), height = static_cast<int>(Screen::height);
  const int out_width = width * scale, out_height = height * scale;

  std::array<bool, 256> used{};
  for (std::size_t i = 0; i < Screen::visible_bytes; ++i) used[screen.bytes[i]] = true;
  std::array<int, 256> reg{};

  std::string out = "\x1bP0;1;0q\"1;1;";  // pixels a sixel leaves unset keep what is there
  append_number(out, out_width);
  out += ';';
  append_number(out, out_height);
  const auto& palette = vga_palette();
  int next_reg = 0;
  for (int c = 0; c < 256; ++c) {
    if (!used[c]) continue;
    reg[c] = next_reg++;
    out += '#';
    append_number(out, reg[c]);
    out += ";2;";
    append_number(out, sixel_percent(palette[c].r));
    out += ';';
    append_number(out, sixel_percent(palette[c].g));
    out += ';';
    append_number(out, sixel_percent(palette[c].b));
  }

  // For each screen column, the screen byte of each of the band's rows.
  std::array<const std::uint8_t*, band_rows> rows{};
  for (int top = 0; top < out_height; top += band_rows) {
    const int band_height = std::min(band_rows, out_height - top);
    for (int i = 0; i < band_height; ++i)
      rows[i] = &screen.bytes[static_cast<std::size_t>((top + i) / scale) * Screen::width];
    const int all_bits = (1 << band_height) - 1;

    std::array<int, 256> count{};
    for (int i = 0; i < band_height; ++i)
      if (i == 0 || rows[i] != rows[i - 1])
        for (int x = 0; x < width; ++x) ++count[rows[i][x]];
    // The most common colour fills the whole band; the others are painted
    // over it, each in a pass of its own that sets only its own pixels.
    const int fill = static_cast<int>(std::max_element(count.begin(), count.end()) - count.begin());
    out += '#';
    append_number(out, reg[fill]);
    append_run(out, all_bits, out_width);
    for (int c = 0; c < 256; ++c) {
      if (count[c] == 0 || c == fill) continue;
      out += "$#";
      append_number(out, reg[c]);
      int run_bits = -1, run_length = 0;
      for (int x = 0; x < width; ++x) {
        int bits = 0;
        for (int i = 0; i < band_height; ++i)
          if (rows[i][x] == c) bits |= 1 << i;
        if (bits != run_bits) {
          if (run_length > 0) append_run(out, run_bits, run_length);
          run_bits = bits;
          run_length = 0;
        }
        run_length += scale;
      }
      if (run_bits != 0) append_run(out, run_bits, run_length);  // a blank end is left out
    }
    if (top + band_rows < out_height) out += '-';
  }
  out += "\x1b\\";
  return out;
}

}  // namespace kvt
