#include "display/pixel_scale.h"

#include <algorithm>
#include <limits>

#include "screen.h"

namespace kvt {
namespace {

constexpr int screen_width = static_cast<int>(Screen::width);
constexpr int screen_height = static_cast<int>(Screen::height);

// The largest scale that one limit allows, or max_scale where it is unknown.
int scale_within(PixelSize limit, int max_scale) {
  int s = max_scale;
  if (limit.width > 0) s = std::min(s, limit.width / screen_width);
  if (limit.height > 0) s = std::min(s, limit.height / screen_height);
  return s;
}

}  // namespace

int pixel_scale(PixelSize window, PixelSize graphics_limit) {
  constexpr int unlimited = std::numeric_limits<int>::max();
  const bool window_known = window.width > 0 && window.height > 0;
  int s = scale_within(window, window_known ? unlimited : 1);
  return scale_within(graphics_limit, s);
}

}  // namespace kvt
