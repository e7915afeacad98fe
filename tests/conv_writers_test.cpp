// What the converter writes, read back apart from its own readers where
// the format allows: PSF2 by the tests' decoder, KVT byte for byte, BDF
// through its reader and its text, the chart pixel by pixel.
#include <gtest/gtest.h>

#include <initializer_list>
#include <set>
#include <sstream>

#include "bdf_file.h"
#include "font_reading.h"
#include "glyph_choice.h"
#include "kvt_file.h"
#include "png_chart.h"
#include "psf_file.h"
#include "support/font_files.h"
#include "support/fonts.h"

namespace kvt::conv {
namespace {

using test::Pixels;

BitmapFont chosen(std::vector<std::uint8_t> bytes, const CodePage* page = nullptr,
                  std::optional<unsigned> first = {}, std::optional<unsigned> count = {}) {
  SourceFont s;
  EXPECT_FALSE(read_font(std::move(bytes), std::nullopt, s));
  ChosenFont c;
  EXPECT_FALSE(choose_glyphs(s, {page, first, count}, c));
  return c.font;
}

Pixels glyph_pixels(const BitmapFont& f, unsigned i) {
  return test::pixels_of_rows(f.glyph(i).data(), f.width, f.height);
}

const CodePage* cp437() { return find_code_page("cp437"); }

TEST(ConvWriters, KvtAndRawAreTheSameBytes) {
  // Any width, glyphs that wrap past 255, and bits right of the width.
  for (auto font : {test::make_font(8, 8, 95, 32), test::make_font(5, 3, 0, 0),
                    test::make_font(13, 20, 60, 230, [](unsigned i) {
                      return static_cast<std::uint8_t>(i * 73);
                    })}) {
    const BitmapFont f = chosen(font);
    EXPECT_EQ(kvt_bytes(f), font);
    EXPECT_EQ(raw_bytes(f), std::vector<std::uint8_t>(font.begin() + 16, font.end()));
  }
}

TEST(ConvWriters, Psf2HasEveryCodeInItsPlace) {
  // Width 5 with bits right of it: a PSF2 font's padding is zero.
  const auto kvt = test::make_font(5, 7, 3, 0x41,
                                   [](unsigned i) { return static_cast<std::uint8_t>(0xF7 - i); });
  const BitmapFont f = chosen(kvt);
  for (const CodePage* page : {cp437(), static_cast<const CodePage*>(nullptr)}) {
    const auto psf = test::decode_psf(psf2_bytes(f, page));
    ASSERT_TRUE(psf);
    EXPECT_EQ(psf->version, 2);
    EXPECT_EQ(psf->width, 5);
    EXPECT_EQ(psf->height, 7);
    ASSERT_EQ(psf->glyphs.size(), 256u);
    for (unsigned c = 0; c < 256; ++c) {
      const bool has = c >= 0x41 && c <= 0x43;
      const Pixels blank{5, 7, std::vector<std::uint8_t>(35)};
      EXPECT_EQ(psf->glyphs[c], has ? glyph_pixels(f, c - 0x41) : blank) << c;
    }
    const auto bytes = psf2_bytes(f, page);
    for (std::size_t at = 32; at < 32 + 256 * 7; ++at) EXPECT_EQ(bytes[at] & 0x07, 0) << at;
    EXPECT_EQ(psf->has_table, page != nullptr);
    if (page != nullptr) {
      EXPECT_EQ(psf->glyph_of, (std::map<char32_t, int>{{U'A', 0x41}, {U'B', 0x42}, {U'C', 0x43}}));
    }
  }
  // Through a code page the table has the characters the source had, and
  // only those: a glyph left blank for want of one gets no entry.
  const std::vector<std::vector<char32_t>> table = {{0x263A}, {U'A'}, {0x00E9}};
  const BitmapFont from_psf = chosen(test::make_psf2(8, 8, 3, &table), cp437());
  EXPECT_EQ(test::decode_psf(psf2_bytes(from_psf, cp437()))->glyph_of,
            (std::map<char32_t, int>{{0x263A, 1}, {U'A', 0x41}, {0x00E9, 0x82}}));
}

TEST(ConvWriters, BdfReadsBackAsTheSameFont) {
  const auto kvt = test::make_font(
      10, 12, 95, 32, [](unsigned i) { return static_cast<std::uint8_t>(i * 37 + 1); });
  const BitmapFont f = chosen(kvt);
  for (const CodePage* page : {cp437(), static_cast<const CodePage*>(nullptr)}) {
    const std::string text = bdf_text(f, page, "my-font 1");
    const BitmapFont back =
        chosen(std::vector<std::uint8_t>(text.begin(), text.end()), page, 32, 95);
    ASSERT_EQ(back.width, 10);
    ASSERT_EQ(back.height, 12);
    for (unsigned i = 0; i < 95; ++i) {
      EXPECT_TRUE(back.present[i]);
      // The bits right of the width are not part of a BDF glyph.
      Pixels want = glyph_pixels(f, i);
      EXPECT_EQ(glyph_pixels(back, i), want) << i;
    }
    EXPECT_NE(
        text.find(page
                      ? "FONT -kvt-my_font_1-Medium-R-Normal--12-115-75-75-c-100-ISO10646-1\n"
                      : "FONT -kvt-my_font_1-Medium-R-Normal--12-115-75-75-c-100-FontSpecific-0\n"),
        std::string::npos)
        << text.substr(0, 200);
    EXPECT_NE(text.find("FONTBOUNDINGBOX 10 12 0 -3\n"), std::string::npos);
    EXPECT_NE(text.find("\nCHARS 95\n"), std::string::npos);
    // Each row is two bytes, whose last six bits lie right of the width:
    // padding, zero in every row.
    int rows = 0;
    for (std::size_t at = text.find("BITMAP\n"); at != std::string::npos;
         at = text.find("BITMAP\n", at + 1)) {
      for (std::size_t row = at + 7, y = 0; y < 12; ++y, row += 5, ++rows)
        ASSERT_EQ(std::stoi(text.substr(row + 2, 2), nullptr, 16) & 0x3F, 0) << text.substr(row, 5);
    }
    EXPECT_EQ(rows, 95 * 12);
  }
  // Through cp437 the encodings are characters: code 1 is U+263A.
  const BitmapFont low = chosen(test::make_font(8, 8, 2, 1));
  const std::string text = bdf_text(low, cp437(), "x");
  EXPECT_NE(text.find("STARTCHAR uni263A\nENCODING 9786\n"), std::string::npos);
  EXPECT_NE(text.find("STARTCHAR uni263B\nENCODING 9787\n"), std::string::npos);
  EXPECT_EQ(bdf_text(low, nullptr, "x").find("STARTCHAR char1\nENCODING 1\n") != std::string::npos,
            true);
}

TEST(ConvWriters, CodesThePageLeavesUnassignedGetNoCharacter) {
  // ISO 8859-3 has no character at 0xA5; 0xA4 is the currency sign.
  const BitmapFont f = chosen(test::make_font(8, 8, 2, 0xA4));
  const CodePage* page = find_code_page("iso8859-3");
  const std::string text = bdf_text(f, page, "x");
  EXPECT_NE(text.find("\nCHARS 1\nSTARTCHAR uni00A4\nENCODING 164\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nCOMMENT its characters are those of code page iso8859-3\n"),
            std::string::npos);
  const auto psf = test::decode_psf(psf2_bytes(f, page));
  ASSERT_TRUE(psf);
  EXPECT_EQ(psf->glyph_of, (std::map<char32_t, int>{{0x00A4, 0xA4}}));
  EXPECT_EQ(psf->glyphs[0xA5], glyph_pixels(f, 1));  // in its place all the same
}

TEST(ConvWriters, ChartShowsEveryGlyphInItsPlace) {
  struct Case {
    std::uint8_t width, height, count, first;
  };
  for (const Case& k :
       {Case{8, 8, 95, 32}, Case{1, 1, 0, 0}, Case{3, 17, 20, 250}, Case{40, 9, 17, 0x7F}}) {
    SCOPED_TRACE(testing::Message()
                 << int{k.width} << "x" << int{k.height} << " from " << int{k.first});
    auto kvt = test::make_font(k.width, k.height, k.count, k.first,
                               [](unsigned i) { return static_cast<std::uint8_t>(i * 53 + 7); });
    const BitmapFont f = chosen(kvt);
    const Chart c = draw_chart(f);
    std::vector<bool> in_glyph(c.pixels.size());
    std::set<int> row_tops, cols;
    std::map<int, int> x_of_digit;
    for (unsigned i = 0; i < f.count; ++i) {
      const ChartPlace at = chart_place(f, i);
      row_tops.insert(at.y);
      cols.insert(at.x);
      // Sixteen to a row, a column for each last hex digit of the code.
      EXPECT_EQ(x_of_digit.emplace(f.code(i) & 15, at.x).first->second, at.x) << i;
      const Pixels p = glyph_pixels(f, i);
      for (int y = -1; y <= f.height; ++y)
        for (int x = -1; x <= f.width; ++x) {
          const bool inside = x >= 0 && y >= 0 && x < f.width && y < f.height;
          const std::uint8_t want = inside ? (p.at(x, y) ? ink : paper) : frame;
          EXPECT_EQ(c.at(at.x + x, at.y + y), want) << "glyph " << i << " at " << x << "," << y;
          in_glyph[static_cast<std::size_t>(at.y + y) * static_cast<std::size_t>(c.width) +
                   static_cast<std::size_t>(at.x + x)] = true;
        }
    }
    // One row for every 16 codes the font's range touches, in its order.
    const unsigned rows = ((f.code(f.count - 1) >> 4) - (f.first_char >> 4) + 16) % 16 + 1;
    EXPECT_EQ(row_tops.size(), rows);
    EXPECT_EQ(chart_place(f, f.count - 1).y, *row_tops.rbegin());
    // Nothing but glyphs and their frames is ink or frame; the labels are
    // beside them, and each row's differs from the others'.
    std::set<std::vector<std::uint8_t>> labels;
    for (auto top = row_tops.begin(); top != row_tops.end(); ++top) {
      const int end = std::next(top) == row_tops.end() ? c.height : *std::next(top);
      std::vector<std::uint8_t> label;
      for (int y = *top - 1; y < end - 1; ++y)
        for (int x = 0; x < *cols.begin() - 1; ++x) label.push_back(c.at(x, y));
      labels.insert(label);
    }
    EXPECT_EQ(labels.size(), rows);
    for (std::size_t n = 0; n < c.pixels.size(); ++n) {
      if (!in_glyph[n]) {
        ASSERT_TRUE(c.pixels[n] == paper || c.pixels[n] == label) << n;
      }
    }
    // The columns from left to right in the order of their digits.
    for (auto it = x_of_digit.begin(); std::next(it) != x_of_digit.end(); ++it)
      EXPECT_LT(it->second, std::next(it)->second);
  }
}

TEST(ConvWriters, ChartTooBigForItsScale) {
  // One row of the widest glyphs: 4,160 pixels wide at scale 1.
  const BitmapFont f = chosen(test::make_font(255, 1, 16, 0));
  std::vector<std::uint8_t> png;
  std::string error;
  EXPECT_TRUE(png_bytes(draw_chart(f), 7, png, error)) << error;
  EXPECT_FALSE(png_bytes(draw_chart(f), 8, png, error));
  EXPECT_EQ(error,
            "the chart at scale 8 would be 33280x168 pixels, more than 32768 either way; choose a "
            "smaller --scale");
}

}  // namespace
}  // namespace kvt::conv
