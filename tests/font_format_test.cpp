/*
 * Checks the arithmetic of the font format: the signature, the sizes derived from a header, the
 * way from a character code to its glyph, and the header's bytes written and read back. The cases
 * lean on the edges, where 8-bit values wrap and a count of zero means 256.
 */
#include "font_format.h"

#include <gtest/gtest.h>

#include <vector>

namespace kvt {
namespace {

TEST(FontFormat, SignatureNeedsAllFourBytesExactly) {
  struct Case {
    std::vector<std::uint8_t> start;
    bool valid;
  };
  const Case cases[] = {
      {{0x4B, 0x56, 0x54, 0x00}, true},
      {{0x4B, 0x56, 0x54, 0x00, 0xFF, 0xFF}, true},  // nothing after the magic is judged
      {{0x4B, 0x56, 0x54, 0x01}, false},             // "KVT" with a non-zero fourth byte
      {{0x6B, 0x76, 0x74, 0x00}, false},             // lower case
      {{0x00, 0x4B, 0x56, 0x54}, false},
      {{0x4B, 0x56, 0x54}, false},
      {{}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(has_signature(c.start), c.valid) << c.start.size();
}

TEST(FontFormat, DerivedSizes) {
  struct Case {
    std::uint8_t width, height, char_count;
    std::uint8_t row_bytes;
    std::size_t glyph_bytes, data_length;
  };
  // The row sizes follow (width - 1, in 8 bits) / 8 + 1: width 9 gives 8 / 8 + 1 = 2, width 0
  // gives 255 / 8 + 1 = 32.
  const Case cases[] = {
      {8, 8, 95, 1, 8, 760},
      {1, 1, 1, 1, 1, 1},
      {9, 1, 1, 2, 2, 2},
      {12, 16, 95, 2, 32, 3040},
      {16, 200, 95, 2, 400, 38000},
      {249, 1, 1, 32, 32, 32},
      {255, 255, 0, 32, 8160, 2088960},
      {0, 1, 1, 32, 32, 32},  // width 0 - 1 wraps to 255 in 8 bits
      {8, 8, 0, 1, 8, 2048},  // char_count 0 stands for 256
      {8, 0, 95, 1, 0, 0},
  };
  for (const Case& c : cases) {
    FontHeader h;
    h.width = c.width;
    h.height = c.height;
    h.char_count = c.char_count;
    // The casts make the sizes print as numbers, for a uint8_t streams as a character.
    SCOPED_TRACE(testing::Message()
                 << int{c.width} << "x" << int{c.height} << "x" << int{c.char_count});
    EXPECT_EQ(row_bytes(c.width), c.row_bytes);
    EXPECT_EQ(glyph_bytes(h), c.glyph_bytes);
    EXPECT_EQ(glyph_data_length(h), c.data_length);
  }
  // The 16 header bytes plus the largest glyph data: 256 glyphs of 255 rows of 32 bytes.
  EXPECT_EQ(max_font_file_size, 16u + 2088960u);
}

TEST(FontFormat, GlyphIndexWrapsAndCountLimits) {
  FontHeader h;  // 8x8, 95 characters from 32
  EXPECT_EQ(glyph_index(h, 65), 33u);
  // Glyph 33 at 8 bytes each starts 264 bytes into the data, which follows the 16-byte header.
  EXPECT_EQ(glyph_offset(h, glyph_index(h, 65)), 280u);
  EXPECT_TRUE(has_glyph(h, 126));
  EXPECT_FALSE(has_glyph(h, 127));
  // 31 - 32 wraps to 255, past the count of 95.
  EXPECT_FALSE(has_glyph(h, 31));

  h.first_char = 200;
  h.char_count = 100;
  // 0 - 200 wraps to 56. Code 43 gets index 99, the last of 100, and 44 gets 100, one too many.
  EXPECT_EQ(glyph_index(h, 0), 56u);
  EXPECT_TRUE(has_glyph(h, 43));
  EXPECT_FALSE(has_glyph(h, 44));

  h.first_char = 32;
  h.char_count = 0;
  // With 256 glyphs every wrapped index is in range, so codes below first_char have glyphs too.
  EXPECT_EQ(glyph_index(h, 16), 240u);
  EXPECT_TRUE(has_glyph(h, 16));
  EXPECT_TRUE(has_glyph(h, 31));
}

TEST(FontFormat, HeaderBytesRoundTrip) {
  FontHeader h;
  auto bytes = header_bytes(h);
  // The eight elements not listed are zero, so the header's second half must be zeros.
  const std::array<std::uint8_t, 16> expected = {0x4B, 0x56, 0x54, 0x00, 8, 8, 95, 32};
  EXPECT_EQ(bytes, expected);
  h.width = 12;
  h.height = 16;
  h.char_count = 0;
  h.first_char = 200;
  FontHeader back = read_header(header_bytes(h));
  EXPECT_EQ(header_bytes(back), header_bytes(h));
}

}  // namespace
}  // namespace kvt
