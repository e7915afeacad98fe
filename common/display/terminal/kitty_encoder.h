// The screen as one image of the kitty graphics protocol.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "screen.h"

namespace kvt {

// The id of the image encode_kitty sends: sending again replaces it.
inline constexpr std::uint32_t kitty_image_id = 0x4B5654;

// The most payload bytes one APC string may carry.
inline constexpr std::size_t kitty_chunk_bytes = 4096;

// APC strings that place the visible screen at the given integer scale (1
// where less is asked) at the cursor: the screen as a PNG image
// (encode_png), base64 in chunks. The terminal sends no reply and leaves
// the cursor where it is, so the image never scrolls the screen.
std::string encode_kitty(const Screen& screen, int scale);

// The APC graphics strings that carry a base64 payload: the first begins
// with the control keys `keys` (without a trailing comma), each carries at
// most kitty_chunk_bytes of the payload, all but the last say m=1 (more
// follows) and the last m=0, every one q=2. An empty payload is one string.
std::string kitty_chunks(std::string_view keys, std::string_view payload);

// Deletes the image and frees its data, leaving the text as it is.
std::string kitty_delete_sequence();

}  // namespace kvt
