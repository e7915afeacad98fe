// The screen as one sixel image, for terminals that draw DEC sixel graphics.
#pragma once

#include <cstdint>
#include <string>

#include "screen.h"

namespace kvt {

// The percent (0-100) written for an 8-bit colour level, chosen so that
// the decoders in use (libsixel, ImageMagick, xterm) all get back within one
// of the level, for every level 0-255.
int sixel_percent(std::uint8_t level);

// One DCS sixel string of the visible screen at the given integer scale
// (1 where less is asked): 320 scale x 200 scale square pixels, every one
// painted in its palette colour (colour 0 too, so nothing of what the
// terminal showed before stays visible), drawn from the cursor. Colours are
// defined as RGB, only those the screen uses, in registers numbered from 0
// in palette order. Bands of six rows, runs of one sixel repeated with "!".
std::string encode_sixel(const Screen& screen, int scale);

}  // namespace kvt
