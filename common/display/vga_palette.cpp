#include "display/vga_palette.h"

namespace kvt {
namespace {

// The hardware holds 6-bit levels; scale them to 8 bits so 63 is 255.
constexpr std::uint8_t scale(int v) { return static_cast<std::uint8_t>((v * 255 + 31) / 63); }

std::array<Rgb, 256> make_palette() {
  std::array<Rgb, 256> p{};
  constexpr int text[16][3] = {{0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},
                               {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
                               {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
                               {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
  for (int i = 0; i < 16; ++i) p[i] = {scale(text[i][0]), scale(text[i][1]), scale(text[i][2])};

  constexpr int grey[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
  for (int i = 0; i < 16; ++i) p[16 + i] = {scale(grey[i]), scale(grey[i]), scale(grey[i])};

  // Levels from the least to the most of one component, for each of three
  // intensities and three saturations.
  constexpr int levels[9][5] = {{0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
                                {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
                                {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16}};
  // The hue ring from blue through magenta, red, yellow, green and cyan,
  // as indexes into one row of levels.
  constexpr int ring[24][3] = {{0, 0, 4}, {1, 0, 4}, {2, 0, 4}, {3, 0, 4}, {4, 0, 4}, {4, 0, 3},
                               {4, 0, 2}, {4, 0, 1}, {4, 0, 0}, {4, 1, 0}, {4, 2, 0}, {4, 3, 0},
                               {4, 4, 0}, {3, 4, 0}, {2, 4, 0}, {1, 4, 0}, {0, 4, 0}, {0, 4, 1},
                               {0, 4, 2}, {0, 4, 3}, {0, 4, 4}, {0, 3, 4}, {0, 2, 4}, {0, 1, 4}};
  for (int g = 0; g < 9; ++g) {
    for (int h = 0; h < 24; ++h) {
      const int* l = levels[g];
      p[32 + 24 * g + h] = {scale(l[ring[h][0]]), scale(l[ring[h][1]]), scale(l[ring[h][2]])};
    }
  }
  return p;  // 248-255 stay black
}

}  // namespace

const std::array<Rgb, 256>& vga_palette() {
  static const std::array<Rgb, 256> palette = make_palette();
  return palette;
}

int sgr_colour_number(int v) { return (v & 8) | ((v & 1) << 2) | (v & 2) | ((v & 4) >> 2); }

int nearest_text_colour(std::uint8_t index, int among) {
  const auto& p = vga_palette();
  auto distance = [&](int k) {
    auto d = [](int x, int y) { return (x - y) * (x - y); };
    return d(p[index].r, p[k].r) + d(p[index].g, p[k].g) + d(p[index].b, p[k].b);
  };
  int best = 0;
  for (int k = 1; k < among; ++k)
    if (distance(k) < distance(best)) best = k;
  return sgr_colour_number(best);
}

}  // namespace kvt
