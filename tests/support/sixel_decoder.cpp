/*
 * Decodes a sixel string in one pass from left to right and stops at the first thing out of place.
 * decode_sixel checks the header, sizes the picture from the raster attributes, then draws with a
 * pen made of x, band and the current colour register, while Reader keeps the position and parses
 * number lists. A failure leaves whatever was drawn so far, or an earlier picture's pixels in a
 * reused image, so error has to be looked at before the pixels.
 */
#include "support/sixel_decoder.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace kvt::test {
namespace {

// The numbers of one parameter list: the first few kept, all counted.
struct Numbers {
  std::array<int, 8> kept{};
  // Counts numbers beyond the eight kept as well, so a list that is too long fails the size checks
  // instead of looking like a shorter one.
  std::size_t size = 0;
  bool empty() const { return size == 0; }
  int operator[](std::size_t i) const { return kept[i]; }
};

struct Reader {
  std::string_view s;
  std::size_t at = 0;
  bool more() const { return at < s.size(); }
  char peek() const { return s[at]; }
  // Numbers separated by ';' (an empty one is 0), as many as follow.
  Numbers numbers() {
    Numbers out;
    for (;;) {
      long v = 0;
      bool digits = false;
      while (more() && peek() >= '0' && peek() <= '9') {
        v = v * 10 + (peek() - '0');
        // Keeps a long run of digits from overflowing, at a value still above the limits of 255
        // and 100000 tested later.
        if (v > 1000000) v = 1000000;
        digits = true;
        ++at;
      }
      // Nothing at all gives an empty list, but once a ';' was read a number is owed: "1;;5" gives
      // 1, 0, 5 and "5;" gives 5, 0.
      if (!digits && (!more() || peek() != ';') && out.empty()) return out;
      if (out.size < out.kept.size()) out.kept[out.size] = static_cast<int>(v);
      ++out.size;
      if (!more() || peek() != ';') return out;
      ++at;
    }
  }
};

void fail(SixelImage& image, std::string why) { image.error = std::move(why); }

}  // namespace

SixelImage decode_sixel(std::string_view s) {
  SixelImage image;
  decode_sixel(s, image);
  return image;
}

void decode_sixel(std::string_view s, SixelImage& image) {
  image.error.clear();
  image.width = image.height = 0;
  image.registers = {};
  Reader r{s};
  if (s.substr(0, 2) != "\x1bP") return fail(image, "no DCS");
  r.at = 2;
  r.numbers();
  if (!r.more() || r.peek() != 'q') return fail(image, "no q after the DCS parameters");
  ++r.at;
  if (!r.more() || r.peek() != '"') return fail(image, "no raster attributes");
  ++r.at;
  const Numbers raster = r.numbers();
  if (raster.size != 4 || raster[2] <= 0 || raster[3] <= 0 || raster[2] > 100000 ||
      raster[3] > 100000)
    return fail(image, "raster attributes not of the form \"1;1;W;H");
  image.width = raster[2];
  image.height = raster[3];
  // Every pixel -1: all bytes 0xFF.
  image.pixels.resize(static_cast<std::size_t>(image.width) *
                      static_cast<std::size_t>(image.height));
  std::memset(image.pixels.data(), 0xFF, image.pixels.size() * sizeof image.pixels[0]);

  // A band is six pixel rows. Colour -1 means no register was selected yet, and drawing then
  // fails.
  int x = 0, band = 0, colour = -1;
  while (r.more()) {
    const char c = r.peek();
    if (c == '\x1b') {
      if (s.substr(r.at) != "\x1b\\")
        return fail(image, "bytes after ESC that do not end the string");
      // With a height of 12 the bands are 0 and 1; a '-' after the second makes band 2, and 12 >=
      // 12 fails.
      if (band * 6 >= image.height) return fail(image, "a new line after the last band");
      return;
    }
    ++r.at;
    int repeat = 1;
    if (c == '#') {
      const Numbers p = r.numbers();
      if (p.empty() || p[0] > 255) return fail(image, "a register past 255");
      // "#3;2;100;0;0" defines register 3 as full red and selects it; "#3" selects it alone.
      if (p.size == 5) {
        if (p[1] != 2 || p[2] > 100 || p[3] > 100 || p[4] > 100)
          return fail(image, "a colour that is not RGB percents");
        image.registers[static_cast<std::size_t>(p[0])] = std::array<int, 3>{p[2], p[3], p[4]};
      } else if (p.size != 1) {
        return fail(image, "a colour of " + std::to_string(p.size) + " numbers");
      }
      colour = p[0];
      continue;
    }
    if (c == '$') {
      x = 0;
      continue;
    }
    if (c == '-') {
      x = 0;
      ++band;
      continue;
    }
    char sixel = c;
    if (c == '!') {
      const Numbers p = r.numbers();
      if (p.size != 1 || p[0] < 1 || !r.more()) return fail(image, "a repeat without its count");
      repeat = p[0];
      // The repeated character is taken here, so "!5~" goes on below as a '~' drawn five times.
      sixel = r.peek();
      ++r.at;
    }
    if (sixel < '?' || sixel > '~')
      return fail(image,
                  "byte " + std::to_string(static_cast<unsigned char>(sixel)) + " in the data");
    // The six bits run from the top row down: 'A' is 2, the second row alone. '?' is 0 and merely
    // moves x, with no register needed.
    const int bits = sixel - '?';
    if (bits != 0) {
      if (colour < 0 || !image.registers[static_cast<std::size_t>(colour)])
        return fail(image, "drawing in a register not defined");
      if (x + repeat > image.width) return fail(image, "a sixel past the right edge");
      for (int k = 0; k < 6; ++k) {
        if ((bits >> k & 1) == 0) continue;
        const int y = band * 6 + k;
        if (y >= image.height) return fail(image, "a sixel below the bottom");
        std::int16_t* row =
            &image.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width)];
        std::fill(row + x, row + x + repeat, static_cast<std::int16_t>(colour));
      }
    }
    x += repeat;
  }
  return fail(image, "no string end");
}

}  // namespace kvt::test
