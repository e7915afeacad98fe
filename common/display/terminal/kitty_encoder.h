// The screen as one image of the kitty graphics protocol.
#pragma once

#include <cstdint>
#include <string>

#include "screen.h"

namespace kvt {

// The id of the image encode_kitty sends: sending again replaces it.
inline constexpr std::uint32_t kitty_image_id = 0x4B5654;

// APC strings that place the visible screen at the given integer scale (1
// where less is asked) at the cursor: 320 scale x 200 scale RGB pixels in
// palette colours, zlib-compressed, base64 in chunks of at most 4096 bytes.
// The terminal sends no reply and leaves the cursor where it is, so the
// image never scrolls the screen. Empty where zlib finds no memory.
std::string encode_kitty(const Screen& screen, int scale);

// Deletes the image and frees its data, leaving the text as it is.
std::string kitty_delete_sequence();

}  // namespace kvt
