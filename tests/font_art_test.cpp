/*
 * Checks the font art parser from both sides: sample files and a small inline font must parse and
 * pack into the expected bytes, and malformed texts must give exact messages. parse_font_art
 * returns a variant holding either a FontArt or an error string, so each test asserts which one it
 * holds before taking it out.
 */
#include "font_art.h"

#include <gtest/gtest.h>

#include <initializer_list>

#include "support/temp_dir.h"

namespace kvt::examples {
namespace {

std::string example(const std::string& name) {
  auto bytes = test::read_bytes(std::string(EXAMPLES_DIR) + "/" + name);
  return {bytes.begin(), bytes.end()};
}

TEST(FontArt, SampleFontsHoldEveryPrintableCharacter) {
  struct Case {
    const char* file;
    int width, height;
    // One bit a pixel, each row padded to whole bytes: 95 glyphs of 8 rows at 1 byte make 760, and
    // 95 of 16 rows at 2 bytes make 3040.
    std::size_t raw_size;
  };
  for (const Case& c : {Case{"ascii-8x8.txt", 8, 8, 760}, Case{"ascii-12x16.txt", 12, 16, 3040}}) {
    auto parsed = parse_font_art(example(c.file));
    // The message is evaluated only on failure, when the variant holds the string; std::get would
    // throw otherwise.
    ASSERT_TRUE(std::holds_alternative<FontArt>(parsed))
        << c.file << ": " << std::get<std::string>(parsed);
    const FontArt& art = std::get<FontArt>(parsed);
    EXPECT_EQ(art.width, c.width);
    EXPECT_EQ(art.height, c.height);
    EXPECT_EQ(art.first_code, 32);
    EXPECT_EQ(art.glyphs.size(), 95u);
    EXPECT_EQ(raw_font(art).size(), c.raw_size);
    // Only the space is blank.
    for (std::size_t i = 1; i < art.glyphs.size(); ++i) {
      bool inked = false;
      for (const std::string& row : art.glyphs[i]) inked |= row.find('#') != std::string::npos;
      EXPECT_TRUE(inked) << c.file << " glyph " << 32 + i;
    }
  }
}

TEST(FontArt, RowsPackMostSignificantBitFirst) {
  auto parsed = parse_font_art("width 12\nheight 2\nglyph 65 A\n#..........#\n.#.....#....\n");
  ASSERT_TRUE(std::holds_alternative<FontArt>(parsed));
  // The first row, 1000 0000 0001, fills 0x80 and leaves 0001 for the high half of the next byte,
  // padded with zeros to 0x10.
  EXPECT_EQ(raw_font(std::get<FontArt>(parsed)),
            (std::vector<std::uint8_t>{0x80, 0x10, 0x41, 0x00}));
}

TEST(FontArt, MistakesNameTheirLine) {
  struct Case {
    const char* text;
    const char* error;
  };
  // Lines count from 1, headers included. A glyph short of rows is reported at the next glyph
  // line, or at the last line when none follows.
  const Case cases[] = {
      {"width 4\nheight 1\nglyph 32\n#..\n", "line 4: a row of 4 characters expected"},
      {"width 4\nheight 1\nglyph 32\n#..x\n", "line 4: rows hold only '#' and '.'"},
      {"width 4\nheight 1\nglyph 32\n....\nglyph 34\n#...\n", "line 5: glyph 33 expected, not 34"},
      {"width 4\nheight 2\nglyph 32\n....\nglyph 33\n#...\n#...\n",
       "line 5: the glyph before has 1 rows, not 2"},
      {"width 4\nheight 2\nglyph 32\n....\n", "line 4: the last glyph is short of rows"},
      {"width 4\nheight 1\nglyph 32\n....\n....\n", "line 5: too many rows"},
      {"height 1\nglyph 32\n", "line 2: width and height must come first"},
      {"width 256\n", "line 1: a size from 1 to 255 expected"},
      {"# nothing\n", "line 1: no glyphs"},
  };
  for (const Case& c : cases) {
    auto parsed = parse_font_art(c.text);
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << c.text;
    EXPECT_EQ(std::get<std::string>(parsed), c.error);
  }
}

}  // namespace
}  // namespace kvt::examples
