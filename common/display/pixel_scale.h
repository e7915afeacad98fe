// The integer scale at which the 320x200 screen is shown as an image, so
// that every screen pixel is a square of whole terminal pixels.
#pragma once

namespace kvt {

// A size in terminal pixels; 0 (or less) in a field means it is not known.
struct PixelSize {
  int width = 0;
  int height = 0;
};

// The largest scale s >= 1 at which 320 s x 200 s fits both the window and
// the largest image the terminal says it draws. A limit not known does not
// restrict, except that without a known window size only scale 1 is
// offered. Returns 0 where not even scale 1 fits: show cells instead.
int pixel_scale(PixelSize window, PixelSize graphics_limit);

}  // namespace kvt
