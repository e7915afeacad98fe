// Which glyphs a converted font gets: through a code page where the source
// has a Unicode table, in the source's own order otherwise, and the
// ranges, defaults and refusals of both.
#include <gtest/gtest.h>

#include <initializer_list>

#include "font_reading.h"
#include "glyph_choice.h"
#include "support/font_files.h"
#include "support/fonts.h"

namespace kvt::conv {
namespace {

using test::Pixels;

SourceFont source(std::vector<std::uint8_t> bytes) {
  SourceFont f;
  const FontError e = read_font(std::move(bytes), std::nullopt, f);
  EXPECT_FALSE(e) << describe(e);
  return f;
}

Pixels glyph_pixels(const BitmapFont& f, unsigned i) {
  return test::pixels_of_rows(f.glyph(i).data(), f.width, f.height);
}

ChosenFont choose(const SourceFont& s, const CodePage* page, std::optional<unsigned> first = {},
                  std::optional<unsigned> count = {}) {
  ChosenFont out;
  const FontError e = choose_glyphs(s, {page, first, count}, out);
  EXPECT_FALSE(e) << describe(e);
  return out;
}

std::string refusal(const SourceFont& s, const CodePage* page, std::optional<unsigned> first = {},
                    std::optional<unsigned> count = {}) {
  ChosenFont out;
  return describe(choose_glyphs(s, {page, first, count}, out));
}

const CodePage* cp437() { return find_code_page("cp437"); }
const CodePage* latin1() { return find_code_page("latin1"); }

// A PSF2 font whose glyph 3 is the smiley, glyph 7 'A', glyph 9 'é' and
// U+263B, glyph 10 'A' again, and glyph 0 a control character.
const std::vector<std::vector<char32_t>> table = {{0x0001}, {},     {}, {0x263A},         {},    {},
                                                  {},       {U'A'}, {}, {0x00E9, 0x263B}, {U'A'}};

TEST(ConvGlyphChoice, ThroughACodePage) {
  const auto bytes = test::make_psf2(8, 6, 12, &table);
  const auto psf = test::decode_psf(bytes);
  const SourceFont s = source(bytes);
  const ChosenFont c = choose(s, cp437());
  const BitmapFont& f = c.font;
  EXPECT_TRUE(c.through_code_page);
  EXPECT_EQ(f.first_char, 0);
  EXPECT_EQ(f.count, 256u);
  EXPECT_EQ(glyph_pixels(f, 0x01), psf->glyphs[3]);
  EXPECT_EQ(glyph_pixels(f, 0x02), psf->glyphs[9]);
  EXPECT_EQ(glyph_pixels(f, 0x41), psf->glyphs[7]);
  EXPECT_EQ(glyph_pixels(f, 0x82), psf->glyphs[9]);  // é in cp437
  for (unsigned i = 0; i < 256; ++i) {
    const bool found = i == 1 || i == 2 || i == 0x41 || i == 0x82;
    EXPECT_EQ(f.present[i], found) << i;
    if (!found) {
      EXPECT_TRUE(glyph_pixels(f, i).blank()) << i;
    }
  }
  // Every code the code page has a character for is missing but those
  // four, and 0, which stands for no character at all.
  ASSERT_EQ(c.missing.size(), 251u);
  EXPECT_EQ(c.missing[0], (MissingGlyph{3, 0x2665}));
  EXPECT_EQ(c.missing.back(), (MissingGlyph{0xFF, 0x00A0}));

  // latin1: é at 0xE9; the control characters 0 to 31 and 127 to 159 are
  // never missing, though U+0001 is found where the source has it.
  const ChosenFont l = choose(s, latin1(), 0, 256);
  EXPECT_EQ(glyph_pixels(l.font, 0xE9), psf->glyphs[9]);
  EXPECT_EQ(glyph_pixels(l.font, 0x01), psf->glyphs[0]);
  EXPECT_EQ(l.missing.size(), 256u - 32 - 33 - 2);

  // A range, wrapping past 255.
  const ChosenFont r = choose(s, cp437(), 0xF0, 0x52);
  EXPECT_EQ(r.font.first_char, 0xF0);
  EXPECT_EQ(r.font.count, 0x52u);
  EXPECT_EQ(glyph_pixels(r.font, 0x51), psf->glyphs[7]);  // code 0x41
  EXPECT_EQ(choose(s, cp437(), 0x41).font.count, 256u - 0x41);
  EXPECT_EQ(choose(s, cp437(), std::nullopt, 3).font.first_char, 0);
}

TEST(ConvGlyphChoice, InTheSourcesOwnOrder) {
  const auto kvt = test::make_font(6, 9, 95, 32);
  const SourceFont k = source(kvt);
  // A KVT font keeps its own codes, with or without a code page (it has no table).
  for (const CodePage* page : {cp437(), static_cast<const CodePage*>(nullptr)}) {
    const ChosenFont c = choose(k, page);
    EXPECT_FALSE(c.through_code_page);
    EXPECT_EQ(c.font.first_char, 32);
    EXPECT_EQ(c.font.count, 95u);
    EXPECT_TRUE(c.missing.empty());
    EXPECT_EQ(std::vector<std::uint8_t>(kvt.begin() + 16, kvt.end()), c.font.glyphs);
  }
  // --first alone: from there to the end; --count alone: from the start.
  const ChosenFont from = choose(k, nullptr, 65);
  EXPECT_EQ(from.font.count, 62u);
  EXPECT_EQ(from.font.glyph(0)[0], 34);  // glyph 33 of the source: its bytes are 34
  EXPECT_EQ(choose(k, nullptr, std::nullopt, 10).font.first_char, 32);
  // Both: codes the source lacks are blank, and no code page asked for them.
  const ChosenFont wide = choose(k, nullptr, 0, 256);
  EXPECT_FALSE(wide.font.present[31]);
  EXPECT_TRUE(wide.font.present[32]);
  EXPECT_TRUE(wide.missing.empty());
  EXPECT_EQ(
      refusal(k, nullptr, 200),
      "it has no glyph at code 200 (its codes are 32 to 126); give --count to start there anyway");

  // A table read as --charset none: its places are its codes.
  const auto psf = test::make_psf2(8, 6, 12, &table);
  const ChosenFont none = choose(source(psf), nullptr);
  EXPECT_EQ(none.font.count, 12u);
  EXPECT_EQ(glyph_pixels(none.font, 7), test::decode_psf(psf)->glyphs[7]);
}

TEST(ConvGlyphChoice, Refusals) {
  // More glyphs than 256 codes reach, in their own order: say so, unless a range is chosen.
  const SourceFont big = source(test::make_psf1(8, 512));
  EXPECT_EQ(refusal(big, cp437()),
            "it has 512 glyphs, more than the 256 a KVT font holds; choose which with --first and "
            "--count");
  EXPECT_EQ(choose(big, cp437(), std::nullopt, 256).font.count, 256u);
  const std::vector<std::vector<char32_t>> t = {{U'A'}};
  EXPECT_EQ(refusal(source(test::make_psf1(8, 512, &t)), nullptr),
            "it has 512 glyphs, more than the 256 a KVT font holds; choose which with --first and "
            "--count, or through its Unicode table with --charset cp437 or latin1");
  // Glyphs too big for a KVT font.
  EXPECT_EQ(refusal(source(test::make_psf2(256, 4, 1)), nullptr),
            "its glyphs are 256x4 pixels; a KVT font's are at most 255 wide and 255 tall");
  EXPECT_EQ(refusal(source(test::make_psf2(8, 300, 1)), nullptr),
            "its glyphs are 8x300 pixels; a KVT font's are at most 255 wide and 255 tall");
  EXPECT_EQ(choose(source(test::make_psf2(255, 255, 1)), nullptr).font.width, 255);
  // A table with none of the code page's characters.
  const std::vector<std::vector<char32_t>> greek = {{0x1F00}};
  EXPECT_EQ(
      refusal(source(test::make_psf2(8, 8, 1, &greek)), cp437()),
      "its Unicode table has none of the characters of cp437 it was asked for; --charset none "
      "takes its glyphs in their own order");
}

}  // namespace
}  // namespace kvt::conv
