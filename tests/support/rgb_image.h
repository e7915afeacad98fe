// Pixels as 8-bit RGB, read from image files with ImageMagick, and the
// check that an image shows the 320x200 screen at an integer scale.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "display/vga_palette.h"
#include "screen.h"

namespace kvt::test {

struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;  // row after row, three bytes a pixel

  Rgb at(int x, int y) const {
    const std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
    return {p[0], p[1], p[2]};
  }
  bool empty() const { return width == 0; }
};

// The screen at the given scale in the default palette's colours.
RgbImage scaled_screen(const Screen& screen, int scale);

// A binary PPM (P6, maxval 255); an empty image where the bytes are not one.
RgbImage parse_ppm(const std::string& bytes);

// An X window dump (what xwd writes) of a true-colour screen of 24 or 32
// bits a pixel; an empty image where the bytes are not one.
RgbImage parse_xwd(const std::string& bytes);

// The pixels ImageMagick reads from `source` ("sixel:FILE", "png:FILE"...),
// flattened to RGB. Empty, with the reason in error, where it cannot.
RgbImage read_with_imagemagick(const std::string& source, const std::string& work_dir,
                               std::string& error);

// Where and how well an image shows a screen.
struct ScreenMatch {
  bool found = false;  // a place and scale where the screen's pixels could be
  int x = 0, y = 0;    // the top left of the screen in the image
  int scale = 0;
  long mismatches = 0;                    // pixels off by more than the tolerance
  std::vector<std::string> first_misses;  // a few of them, described
  bool exact() const { return found && mismatches == 0; }
};

// Every pixel of the image at (x, y) against the screen at scale, each
// channel within tolerance; pixels outside the image count as misses.
ScreenMatch compare_screen(const RgbImage& image, int x, int y, const Screen& screen, int scale,
                           int tolerance = 1);

// Finds the screen in a larger image (a screenshot) at any integer scale:
// the pixels that differ from the background colour must form the screen's
// own such pixels, scaled, which gives the place and the scale; then every
// pixel of the screen's area is compared. Not found where the screen has no
// pixel apart from the background or the image's do not line up.
ScreenMatch find_screen(const RgbImage& image, const Screen& screen, Rgb background = {0, 0, 0},
                        int tolerance = 1);

std::string describe(const ScreenMatch& match);

// Takes screenshots until one shows the screen pixel for pixel (at the
// given scale, or at any where 0), or about timeout_ms have passed (on an
// idle machine: longer on a slow one, machine_speed.h).
// Returns the last comparison; where it is not exact, the last screenshot
// is kept as a PNG file whose path is in the description.
ScreenMatch wait_for_screen(const std::function<RgbImage(std::string& error)>& screenshot,
                            const Screen& screen, int scale, int timeout_ms);

// Writes the image as a PNG file; returns whether it could.
bool save_png(const RgbImage& image, const std::string& path);

}  // namespace kvt::test
