// The KVT font file: a 16-byte header followed by one-bit-per-pixel glyphs.
// This header is the one place that knows the layout; docs/font-format.md
// shows it as a table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace kvt {

inline constexpr std::size_t header_size = 16;
inline constexpr std::array<std::uint8_t, 4> signature = {0x4B, 0x56, 0x54, 0x00};

// The largest KVT font file a header can describe: 255 rows of 32 bytes
// for each of 256 glyphs, behind the header.
inline constexpr std::size_t max_font_file_size = header_size + std::size_t{32} * 255 * 256;

struct FontHeader {
  std::array<std::uint8_t, 4> magic = signature;
  std::uint8_t width = 8;
  std::uint8_t height = 8;
  std::uint8_t char_count = 95;  // 0 stands for 256
  std::uint8_t first_char = 32;
  std::array<std::uint8_t, 8> reserved = {};
};

// True when the first four bytes are exactly "KVT" and a zero byte.
// Nothing else of the file is judged.
bool has_signature(std::span<const std::uint8_t> file);

// Reads width, height, char_count and first_char from offsets 4 to 7.
// Requires at least header_size bytes.
FontHeader read_header(std::span<const std::uint8_t> file);

std::array<std::uint8_t, header_size> header_bytes(const FontHeader& header);

// Bytes of one glyph row, in 8-bit arithmetic: width 0 gives 32.
constexpr std::uint8_t row_bytes(std::uint8_t width) {
  return static_cast<std::uint8_t>((static_cast<std::uint8_t>(width - 1) >> 3) + 1);
}

constexpr std::size_t glyph_bytes(const FontHeader& h) {
  return std::size_t{row_bytes(h.width)} * h.height;
}

constexpr unsigned glyph_count(std::uint8_t char_count) {
  return char_count == 0 ? 256u : char_count;
}

// Length of the glyph data behind the header.
constexpr std::size_t glyph_data_length(const FontHeader& h) {
  return glyph_bytes(h) * glyph_count(h.char_count);
}

// Index of the glyph of character code c, counted from first_char with
// wrap-around. The font holds that glyph when the index is below the glyph count.
constexpr unsigned glyph_index(const FontHeader& h, std::uint8_t c) {
  return static_cast<std::uint8_t>(c - h.first_char);
}

constexpr bool has_glyph(const FontHeader& h, std::uint8_t c) {
  return glyph_index(h, c) < glyph_count(h.char_count);
}

// File offset of the glyph with the given index.
constexpr std::size_t glyph_offset(const FontHeader& h, unsigned index) {
  return header_size + std::size_t{index} * glyph_bytes(h);
}

}  // namespace kvt
