// The screen as a PNG image, the picture kitty is sent.
#pragma once

#include <string>

#include "screen.h"

namespace kvt {

// The largest scale encode_png draws at: one scanline of 8 bits a pixel
// (32,641 bytes) then still lies within the compressor's reach. No terminal
// shows an image so wide (32,640 pixels).
inline constexpr int max_png_scale = 102;

// A PNG file of the visible screen at the given integer scale (clamped to 1
// to max_png_scale): 320 scale x 200 scale pixels of an indexed-colour image whose
// palette holds only the colours the screen uses, in palette order, at 1,
// 2, 4 or 8 bits a pixel, whichever is the least that holds them all.
//
// The compressed data is written here rather than by zlib, because the
// picture is known to be the screen scaled: a repeated row or pixel is
// written as one copy of what came before, without its bytes being made
// or searched, so the work follows the screen's 64,000 pixels and not the
// image's 64,000 scale^2 (at scale 6 zlib's fastest setting takes twice as
// long as the sixel encoder for the same picture). Any inflater reads it.
std::string encode_png(const Screen& screen, int scale);

}  // namespace kvt
