/*
 * Checks pixel_scale against a table of window sizes and terminal limits: the result is the
 * largest whole multiple of a 320x200 picture that fits both, or 0 when not even one copy fits.
 */
#include "display/pixel_scale.h"

#include <gtest/gtest.h>

namespace kvt {
namespace {

TEST(PixelScale, LargestWholeScaleThatFitsEveryKnownLimit) {
  struct Case {
    const char* what;
    PixelSize window, limit;
    int scale;
  };
  // In the first row 1204/320 gives 3 and 1044/200 gives 5, the limit allows 6 and 10, and the
  // smallest wins. An unknown limit direction doesn't bind, but an unknown window direction holds
  // the scale to 1.
  const Case cases[] = {
      {"xterm 200x80 of 6x13 cells, 2000x2000 limit", {1204, 1044}, {2000, 2000}, 3},
      {"exactly three times", {960, 600}, {0, 0}, 3},
      {"one pixel short in height", {960, 599}, {0, 0}, 2},
      {"one pixel short in width", {959, 600}, {0, 0}, 2},
      {"the terminal's limit is the smaller", {1920, 1200}, {1000, 1000}, 3},
      {"xterm's default 1000x1000 in a big window", {4000, 3000}, {1000, 1000}, 3},
      {"limit known in one direction only", {1920, 1200}, {0, 450}, 2},
      {"scale 1 just fits", {320, 200}, {320, 200}, 1},
      {"window too small", {319, 600}, {0, 0}, 0},
      {"limit too small", {1920, 1200}, {320, 199}, 0},
      {"window not known: scale 1", {0, 0}, {2000, 2000}, 1},
      {"nothing known: scale 1", {0, 0}, {0, 0}, 1},
      {"window width only, too narrow", {300, 0}, {0, 0}, 0},
      {"window width only, wide", {3000, 0}, {0, 0}, 1},
      {"negative sizes count as not known", {-5, -5}, {-1, 0}, 1},
      {"a huge window", {1 << 30, 1 << 30}, {0, 0}, (1 << 30) / 320},
  };
  for (const Case& c : cases) EXPECT_EQ(pixel_scale(c.window, c.limit), c.scale) << c.what;
}

}  // namespace
}  // namespace kvt
