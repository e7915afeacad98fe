#include "display/terminal/sixel_encoder.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <vector>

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

constexpr int distance(int a, int b) { return a > b ? a - b : b - a; }

// Decoders turn percents back differently: libsixel and ImageMagick round
// p * 255 / 100, xterm scales to 16 bits and keeps the high byte. Of the
// percents both bring back within one of the level, the one a plainly
// truncating decoder gets closest with.
constexpr int percent_of(int level) {
  int best = 0, best_error = 1000;
  for (int p = 0; p <= 100; ++p) {
    const int rounded = (p * 255 + 50) / 100, high_byte = p * 65535 / 100 / 256;
    if (distance(rounded, level) > 1 || distance(high_byte, level) > 1) continue;
    const int error = 4 * distance(p * 255 / 100, level) + distance(rounded, level);
    if (error < best_error) best = p, best_error = error;
  }
  return best;
}

// Found while compiling: a screen of many colours would otherwise search
// the hundred and one percents three times for each of them, in every frame.
constexpr std::array<std::uint8_t, 256> percents = [] {
  std::array<std::uint8_t, 256> table{};
  for (int level = 0; level < 256; ++level)
    table[static_cast<std::size_t>(level)] = static_cast<std::uint8_t>(percent_of(level));
  return table;
}();

}  // namespace

int sixel_percent(std::uint8_t level) { return percents[level]; }

std::string encode_sixel(const Screen& screen, int scale) {
  scale = std::max(scale, 1);
  const int width = static_cast<int>(Screen::width), height = static_cast<int>(Screen::height);
  const int out_width = width * scale, out_height = height * scale;

  const std::array<bool, 256> used = screen.colours_used();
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
  // The band's sixels, one for each colour in each column, found in one
  // pass over its pixels and then sorted by colour (column order kept), so
  // that a band costs its pixels whatever the number of its colours.
  struct Sixel {
    std::uint16_t x;
    std::uint8_t colour, bits;
  };
  std::vector<Sixel> found, by_colour;
  found.reserve(std::size_t{band_rows} * Screen::width);
  by_colour.resize(found.capacity());
  // Per colour, kept between bands and reset only for the colours a band
  // had, so that a band costs its pixels and colours, not all 256.
  std::array<int, 256> count{}, last_x{}, at{}, sixels{}, start{};
  last_x.fill(-1);
  std::vector<std::uint8_t> present;  // the band's colours
  for (int top = 0; top < out_height; top += band_rows) {
    const int band_height = std::min(band_rows, out_height - top);
    for (int i = 0; i < band_height; ++i)
      rows[i] = &screen.bytes[static_cast<std::size_t>((top + i) / scale) * Screen::width];
    const int all_bits = (1 << band_height) - 1;

    // A band all of one colour (the blank rows below a chart) is that
    // colour's fill alone.
    bool one_colour = std::memcmp(rows[0], rows[0] + 1, Screen::width - 1) == 0;
    for (int i = 1; i < band_height && one_colour; ++i)
      one_colour = rows[i] == rows[0] || std::memcmp(rows[i], rows[0], Screen::width) == 0;
    if (one_colour) {
      out += '#';
      append_number(out, reg[rows[0][0]]);
      append_run(out, all_bits, out_width);
      if (top + band_rows < out_height) out += '-';
      continue;
    }

    // The band's distinct screen rows (one at scale 6, six at scale 1), each
    // with the sixel bits of the image rows it makes.
    std::array<const std::uint8_t*, band_rows> distinct{};
    std::array<std::uint8_t, band_rows> bits_of{};
    int n = 0;
    for (int i = 0; i < band_height; ++i) {
      if (i == 0 || rows[i] != rows[i - 1]) distinct[n++] = rows[i];
      bits_of[n - 1] = static_cast<std::uint8_t>(bits_of[n - 1] | 1 << i);
    }
    // Pixels of each colour, each screen row counted once.
    found.clear();
    present.clear();
    for (int x = 0; x < width; ++x) {
      for (int d = 0; d < n; ++d) {
        const std::uint8_t v = distinct[d][x];
        if (count[v]++ == 0) present.push_back(v);
        if (last_x[v] == x) {
          found[static_cast<std::size_t>(at[v])].bits |= bits_of[d];
        } else {
          last_x[v] = x;
          at[v] = static_cast<int>(found.size());
          ++sixels[v];
          found.push_back({static_cast<std::uint16_t>(x), v, bits_of[d]});
        }
      }
    }
    std::sort(present.begin(), present.end());
    // Each colour's sixels together, in column order.
    int placed = 0;
    for (std::uint8_t c : present) {
      start[c] = placed;
      placed += sixels[c];
    }
    for (const Sixel& f : found) by_colour[static_cast<std::size_t>(start[f.colour]++)] = f;
    for (std::uint8_t c : present) start[c] -= sixels[c];

    // The most common colour (the first of equals) fills the whole band; the
    // others are painted over it, each in a pass of its own that sets only
    // its own pixels.
    int fill = present[0];
    for (std::uint8_t c : present)
      if (count[c] > count[fill]) fill = c;
    out += '#';
    append_number(out, reg[fill]);
    append_run(out, all_bits, out_width);
    for (std::uint8_t c : present) {
      if (c == fill) continue;
      out += "$#";
      append_number(out, reg[c]);
      int run_bits = -1, run_length = 0;
      auto add = [&](int bits, int columns) {
        if (bits != run_bits) {
          if (run_length > 0) append_run(out, run_bits, run_length);
          run_bits = bits;
          run_length = 0;
        }
        run_length += columns * scale;
      };
      int next_x = 0;
      for (int k = start[c]; k < start[c] + sixels[c]; ++k) {
        const Sixel& f = by_colour[static_cast<std::size_t>(k)];
        if (f.x > next_x) add(0, f.x - next_x);  // columns without the colour
        add(f.bits, 1);
        next_x = f.x + 1;
      }
      append_run(out, run_bits, run_length);  // a blank end is left out
    }
    for (std::uint8_t c : present) {
      count[c] = 0;
      last_x[c] = -1;
      sixels[c] = 0;
    }
    if (top + band_rows < out_height) out += '-';
  }
  out += "\x1b\\";
  return out;
}

}  // namespace kvt
