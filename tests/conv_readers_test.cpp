// The converter's readers on bytes made here: what each kind of font
// gives (glyphs, Unicode table, own codes), and the message and place of
// each fault in a damaged one.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <initializer_list>

#include "bdf_file.h"
#include "font_reading.h"
#include "gzip_data.h"
#include "kvt_file.h"
#include "psf_file.h"
#include "support/font_files.h"
#include "support/fonts.h"

namespace kvt::conv {
namespace {

using test::Pixels;
using Entries = std::vector<SourceFont::UnicodeEntry>;

// Draws glyph g into a buffer of its own, each row rounded up to whole bytes, so a 12-pixel row
// takes 2. A refused draw fails the test but does not stop it; the pixels returned are then
// whatever the buffer holds.
Pixels drawn(const SourceFont& f, std::size_t g) {
  std::vector<std::uint8_t> rows(std::size_t{(f.width + 7) / 8} * f.height);
  EXPECT_FALSE(f.draw(g, rows)) << "glyph " << g;
  return test::pixels_of_rows(rows.data(), static_cast<int>(f.width), static_cast<int>(f.height));
}

// Given a raw shape, the bytes are read as a raw font, whatever they look like; without one the
// kind is found from the bytes. A failure is reported with the reader's message and the font is
// still returned, so callers that index into it check the glyph count with ASSERT first where it
// matters.
SourceFont read_ok(std::vector<std::uint8_t> bytes,
                   const std::optional<RawShape>& raw = std::nullopt) {
  SourceFont f;
  const FontError e = read_font(std::move(bytes), raw, f);
  EXPECT_FALSE(e) << describe(e);
  return f;
}

// The whole message of a failed read. An error that is none describes itself as the empty string,
// so a damaged font that reads without complaint shows up as "" against the text expected.
std::string read_error(std::vector<std::uint8_t> bytes,
                       const std::optional<RawShape>& raw = std::nullopt) {
  SourceFont f;
  return describe(read_font(std::move(bytes), raw, f));
}

std::vector<std::uint8_t> text_bytes(const std::string& s) { return {s.begin(), s.end()}; }

TEST(ConvReaders, Psf2GlyphsAndTable) {
  // Glyph 0 lists A and, after FE, a sequence with B that must not count;
  // B is glyph 2's; glyph 3 lists A again, which glyph 0 keeps.
  const std::vector<std::vector<char32_t>> table = {
      {U'A', 0x263A, 0xFFFE, U'A', 0x0301, U'B'}, {}, {U'B', 0x1F600}, {U'A'}};
  // Rows of one, two and three bytes; 12 and 20 also leave four unused bits at the end of each
  // row, so a reader that packed rows without padding would drift from the second row on.
  for (int width : {8, 12, 20}) {
    SCOPED_TRACE(width);
    const auto bytes = test::make_psf2(width, 10, 300, &table);
    const SourceFont f = read_ok(bytes);
    // What the glyphs should look like comes from the test support's own decoder, not from the
    // reader under test. The ASSERT guards the dereferences below.
    const auto want = test::decode_psf(bytes);
    ASSERT_TRUE(want);
    EXPECT_EQ(f.kind, "PSF2");
    EXPECT_EQ(f.width, static_cast<unsigned>(width));
    EXPECT_EQ(f.height, 10u);
    ASSERT_EQ(f.glyph_count, 300u);
    // Glyphs 255 and 299 lie on either side of the last code a byte can hold: glyphs past it must
    // still be read and drawn, though only a Unicode table can reach them.
    for (std::size_t g : {0u, 1u, 255u, 299u}) EXPECT_EQ(drawn(f, g), want->glyphs[g]) << g;
    EXPECT_TRUE(f.has_table);
    // Entries come in glyph order with repeats kept: A stands for glyph 0 and again for glyph 3,
    // and the reader leaves the choice to whoever looks A up. The second A, U+0301 and B of glyph
    // 0 are absent because they follow the FE.
    EXPECT_EQ(f.unicode_entries,
              (Entries{{U'A', 0}, {0x263A, 0}, {U'B', 2}, {0x1F600, 2}, {U'A', 3}}));
    // Its own order is its place: codes 0 to 255, and 44 glyphs no code reaches.
    EXPECT_EQ(f.by_code[0], 0);
    EXPECT_EQ(f.by_code[255], 255);
    EXPECT_EQ(f.own_first, 0u);
    EXPECT_EQ(f.own_count, 256u);
    EXPECT_EQ(f.beyond_own_codes, 44u);
  }
  // A header longer than the usual 32 bytes: the glyphs start where its
  // size (bytes 8 to 11) says.
  auto longer = test::make_psf2(8, 10, 256, &table);
  // The eight filler bytes go between the fixed header and the first glyph, and the header size is
  // raised from 32 to 40 to cover them. Glyphs here take 10 bytes, so reading from byte 32 would
  // shift every one of them and put 0xEE in the first.
  longer.insert(longer.begin() + 32, 8, 0xEE);
  longer[8] = 40;
  const SourceFont f = read_ok(longer);
  const auto want = test::decode_psf(longer);
  ASSERT_TRUE(want);
  for (std::size_t g : {0u, 1u, 255u}) EXPECT_EQ(drawn(f, g), want->glyphs[g]) << g;
  // The table starts where the glyphs end, so it moves with the longer header too; a wrong start
  // would lose or garble these five entries.
  EXPECT_EQ(f.unicode_entries.size(), 5u);
}

TEST(ConvReaders, Psf1PlainAndCompressed) {
  const std::vector<std::vector<char32_t>> table = {{U'x'}, {U'y', 0xFFFE, U'z'}, {U'z'}};
  for (int count : {256, 512}) {
    // The only two glyph counts a PSF1 header can state, 256 and 512. The compressed copy must
    // give the same font as the plain one, so the expected pixels are decoded from the plain bytes
    // in both rounds.
    const auto plain = test::make_psf1(14, count, &table);
    for (const auto& bytes : {plain, test::gzip_bytes(plain)}) {
      const SourceFont f = read_ok(bytes);
      EXPECT_EQ(f.kind, "PSF1");
      EXPECT_EQ(f.width, 8u);
      EXPECT_EQ(f.height, 14u);
      EXPECT_EQ(f.glyph_count, static_cast<std::size_t>(count));
      EXPECT_EQ(f.beyond_own_codes, static_cast<std::size_t>(count - 256));
      // The last glyph ends right where the table begins, so it shows that both the glyph size and
      // the count were taken correctly.
      EXPECT_EQ(drawn(f, static_cast<std::size_t>(count - 1)),
                test::decode_psf(plain)->glyphs.back());
      // Glyph 1's z belongs to a sequence after FFFE and is passed over, which leaves z to glyph 2
      // alone.
      EXPECT_EQ(f.unicode_entries, (Entries{{U'x', 0}, {U'y', 1}, {U'z', 2}}));
    }
  }
  // Without a table: no table.
  EXPECT_FALSE(read_ok(test::make_psf1(8, 256)).has_table);
}

TEST(ConvReaders, GzipMembersAndLimits) {
  const auto font = test::make_psf1(16, 256);
  // Two members unpack as one: the font cut in two, each half compressed.
  std::vector<std::uint8_t> first(font.begin(), font.begin() + 1000),
      second(font.begin() + 1000, font.end());
  // The cut at byte 1000 falls inside the glyph data. Stopping after the first member would give
  // 1000 bytes of a 4100-byte font, which the comparison with the whole font would catch.
  auto two = test::gzip_bytes(first);
  const auto tail = test::gzip_bytes(second);
  two.insert(two.end(), tail.begin(), tail.end());
  std::vector<std::uint8_t> out;
  EXPECT_FALSE(gunzip(two, max_font_bytes, out));
  EXPECT_EQ(out, font);
  // More than the limit unpacks to is refused, however well it compresses.
  const auto zeros = test::gzip_bytes(std::vector<std::uint8_t>(1 << 20, 0));
  // The limit itself is allowed: 1048576 zeros pass a limit of 1048576 and fail one of 1048575.
  // The message gives the limit in whole MiB rounded down, hence its 0.
  EXPECT_EQ(describe(gunzip(zeros, 1 << 20, out)), "");
  EXPECT_EQ(describe(gunzip(zeros, (1 << 20) - 1, out)),
            "it unpacks to more than 0 MiB, more than any font holds");
}

TEST(ConvReaders, KvtAndRawKeepTheirRows) {
  // Width 5: the three bits right of the width belong to the row.
  auto kvt =
      test::make_font(5, 7, 3, 200, [](unsigned i) { return static_cast<std::uint8_t>(0x5F + i); });
  // Glyph 2 is filled with 0x5F + 2 = 0x61, binary 01100001. Its lowest bit lies right of the
  // 5-pixel width, so the rows are compared as bytes: the bit has to come through the draw, not
  // just the five visible pixels.
  SourceFont f = read_ok(kvt);
  EXPECT_EQ(f.kind, "KVT");
  EXPECT_TRUE(f.keeps_padding);
  std::vector<std::uint8_t> rows(7);
  EXPECT_FALSE(f.draw(2, rows));
  EXPECT_EQ(rows, std::vector<std::uint8_t>(7, 0x61));
  // The table from codes to glyphs holds glyph numbers, with -1 where the font has none: code 202
  // is glyph 202 - 200 = 2, and 203 is one past the end.
  EXPECT_EQ(f.by_code[200], 0);
  EXPECT_EQ(f.by_code[202], 2);
  EXPECT_EQ(f.by_code[203], -1);
  EXPECT_EQ(f.own_first, 200u);
  EXPECT_EQ(f.own_count, 3u);
  EXPECT_TRUE(f.notes.empty());
  // Extra bytes at the end are told in a note and do not make the read fail.
  kvt.push_back(0);
  EXPECT_EQ(read_ok(kvt).notes,
            std::vector<std::string>{"1 byte after the glyph data are not converted"});

  // A raw font's header values come from the caller, its glyphs from byte 0.
  const auto raw = test::make_raw_font(8, 16, 0);
  // The shape is width, height, first code and count; without a count, the number of glyphs comes
  // from the size, here 4096 / 16 = 256. Codes go round at 256: the last glyph would be at 32 +
  // 255 = 287, which is 31.
  SourceFont r = read_ok(raw, RawShape{8, 16, 32, std::nullopt});
  EXPECT_EQ(r.kind, "raw");
  EXPECT_EQ(r.glyph_count, 256u);
  EXPECT_EQ(r.by_code[32], 0);
  EXPECT_EQ(r.by_code[31], 255);  // wrapped past 255
  EXPECT_EQ(drawn(r, 255), test::pixels_of_rows(raw.data() + std::ptrdiff_t{255} * 16, 8, 16));
  // A count below what the file holds is no error: 100 glyphs take 1600 of the 4096 bytes and the
  // other 2496 are told in a note.
  SourceFont some = read_ok(raw, RawShape{8, 16, 0, 100});
  EXPECT_EQ(some.glyph_count, 100u);
  EXPECT_EQ(some.notes,
            std::vector<std::string>{"2496 bytes after the 100 glyphs are not converted"});
  // Bytes that look like a font of a known kind are read raw all the same.
  const auto psf = test::make_psf1(8, 256);
  // Ten glyphs of 2 bytes use only the start of this file, so bytes are left over as well; just
  // the first note, the one about the kind, is compared.
  EXPECT_EQ(read_ok(psf, RawShape{4, 2, 0, 10}).notes[0],
            "its bytes look like a PSF1 font, but --width and --height read them as a raw font");
}

// A BDF cell font whose glyphs have boxes of their own: placed in the
// 6x9 cell whose origin is 1 pixel in from the left and 2 up from the
// bottom, whatever their own box.
const char* boxed_bdf = R"(STARTFONT 2.1
COMMENT a test font
FONT -test-boxed-medium-r-normal--9-90-75-75-c-60-ISO10646-1
SIZE 9 75 75
FONTBOUNDINGBOX 6 9 -1 -2
STARTPROPERTIES 3
CHARSET_REGISTRY "ISO10646"
CHARSET_ENCODING "1"
COPYRIGHT "a ""quoted"" word"
ENDPROPERTIES
CHARS 4
STARTCHAR full
ENCODING 65
SWIDTH 666 0
DWIDTH 6 0
BBX 6 9 -1 -2
BITMAP
FC
84
84
84
84
84
84
84
FC
ENDCHAR
STARTCHAR dot
ENCODING 66
BBX 1 1 0 0
BITMAP
80
ENDCHAR
STARTCHAR descender
ENCODING 9731
BBX 2 2 3 -2
BITMAP
C0
40
ENDCHAR
STARTCHAR empty
ENCODING -1 7
BBX 0 0 0 0
BITMAP
ENDCHAR
ENDFONT
)";

TEST(ConvReaders, BdfGlyphsPlacedInTheCell) {
  std::string text = boxed_bdf;
  for (bool crlf : {false, true}) {
    // The text is changed in place, so the round with plain line ends has to come first. Each
    // search goes on two characters after the last find, past the inserted CR and its LF; one
    // character on, it would find the same LF without end.
    if (crlf)
      for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2))
        text.insert(at, "\r");
    const SourceFont f = read_ok(text_bytes(text));
    EXPECT_EQ(f.kind, "BDF");
    EXPECT_EQ(f.width, 6u);
    EXPECT_EQ(f.height, 9u);
    ASSERT_EQ(f.glyph_count, 4u);
    EXPECT_EQ(drawn(f, 0).art(),
              "######\n#....#\n#....#\n#....#\n#....#\n#....#\n#....#\n#....#\n######\n");
    // The dot sits on the baseline at the origin: row 9 - 2 - 1 = 6, column 1.
    EXPECT_EQ(drawn(f, 1).art(),
              "......\n......\n......\n......\n......\n......\n.#....\n......\n......\n");
    // Column 3 - (-1) = 4, and a bottom edge at -2, the same as the cell's, so the two rows fill
    // rows 7 and 8. C0 gives both pixels, 40 only the right one.
    EXPECT_EQ(drawn(f, 2).art(),
              "......\n......\n......\n......\n......\n......\n......\n....##\n.....#\n");
    // A glyph with an empty box and no code is still counted and drawn, as a blank cell.
    EXPECT_TRUE(drawn(f, 3).blank());
    EXPECT_TRUE(f.has_table);
    // The glyph encoded -1 gets no entry, and the 7 after the -1 is not taken for its code. Of the
    // others, 65 and 66 fit in a byte and are the font's own codes; 9731 does not, and is the one
    // counted as beyond them.
    EXPECT_EQ(f.unicode_entries, (Entries{{65, 0}, {66, 1}, {9731, 2}}));
    EXPECT_EQ(f.own_first, 65u);
    EXPECT_EQ(f.own_count, 2u);
    EXPECT_EQ(f.beyond_own_codes, 1u);
  }
}

TEST(ConvReaders, BdfEncodingsThatAreNotUnicode) {
  std::string text = boxed_bdf;
  // A second glyph of code 65, which the first one's code keeps.
  text.replace(text.find("ENDFONT"), 7,
               "STARTCHAR again\nENCODING 65\nBBX 1 1 0 0\nBITMAP\n80\nENDCHAR\nENDFONT");
  // CHARS gives a number the glyphs do not make: said, line and all.
  EXPECT_EQ(read_ok(text_bytes(text)).notes,
            std::vector<std::string>{"line 11: CHARS gives 4 glyphs, but the font has 5"});
  // The edits in this test build on one another: each search relies on the text the steps before
  // it left, so their order matters. With the count set right, the note about CHARS must be gone
  // from here on.
  text.replace(text.find("CHARS 4"), 7, "CHARS 5");
  EXPECT_EQ(read_ok(text_bytes(text)).unicode_entries.back(), (SourceFont::UnicodeEntry{65, 4}));
  // In a code page kvtconv knows, each code is read as its character there:
  // KOI8-R's 0xC1 is Cyrillic a, and code 9731 is no KOI8-R code at all.
  text.replace(text.find("ENCODING 66"), 11, "ENCODING 193");
  // The registry and the encoding are joined with a hyphen to name the set, so "koi8" and "r"
  // become koi8-r.
  text.replace(text.find("\"ISO10646\""), 10, "\"koi8\"");
  text.replace(text.find("CHARSET_ENCODING \"1\""), 20, "CHARSET_ENCODING \"r\"");
  SourceFont f = read_ok(text_bytes(text));
  EXPECT_TRUE(f.has_table);
  EXPECT_TRUE(f.notes.empty());
  ASSERT_NE(f.code_page, nullptr);
  EXPECT_EQ(f.code_page->name, "koi8-r");
  EXPECT_EQ(f.unicode_entries, (Entries{{65, 0}, {0x0430, 1}, {65, 4}}));
  // Codes here stay the font's own: the glyph is at 193, while its Unicode entry says 0x0430.
  EXPECT_EQ(f.by_code[193], 1);
  // ISO8859-5's 0xC1 is Cyrillic capital Sa.
  text.replace(text.find("\"koi8\""), 6, "\"ISO8859\"");
  text.replace(text.find("\"r\""), 3, "\"5\"");
  EXPECT_EQ(read_ok(text_bytes(text)).unicode_entries, (Entries{{65, 0}, {0x0421, 1}, {65, 4}}));
  // A set kvtconv does not know goes by its codes, and says so.
  text.replace(text.find("\"ISO8859\""), 9, "\"PT154\"");
  text.replace(text.find("\"5\""), 3, "\"0\"");
  f = read_ok(text_bytes(text));
  EXPECT_FALSE(f.has_table);
  EXPECT_EQ(f.code_page, nullptr);
  EXPECT_EQ(f.notes, std::vector<std::string>{"its encoding is PT154-0, which kvtconv does not "
                                              "know: glyphs are taken by their codes in it"});
  // Glyphs 0 and 4 both claim code 65, and the first keeps it.
  EXPECT_EQ(f.by_code[65], 0);
  // Without a registry, Unicode is taken.
  text.erase(text.find("CHARSET_REGISTRY"),
             text.find("CHARSET_ENCODING") - text.find("CHARSET_REGISTRY"));
  // The codes now stand for Unicode as they are: 193 is U+00C1 and 9731 has its entry again. Only
  // two properties are left where STARTPROPERTIES announces three, and the font is read all the
  // same.
  f = read_ok(text_bytes(text));
  EXPECT_TRUE(f.has_table);
  EXPECT_EQ(f.code_page, nullptr);
  EXPECT_EQ(f.unicode_entries, (Entries{{65, 0}, {193, 1}, {9731, 2}, {65, 4}}));
}

TEST(ConvReaders, BdfInkOutsideTheCellIsAnErrorOfThatGlyph) {
  std::string text = boxed_bdf;
  // The dot moves to column 5 - (-1) = 6, one past the last column of a 6-pixel cell.
  text.replace(text.find("BBX 1 1 0 0"), 11, "BBX 1 1 5 0");
  // Reading succeeds, since ink is checked against the cell only when a glyph is drawn. One bad
  // glyph therefore leaves the others usable, as glyph 0 shows below, and its error names the line
  // of its STARTCHAR.
  const SourceFont f = read_ok(text_bytes(text));
  std::vector<std::uint8_t> rows(9);
  EXPECT_EQ(describe(f.draw(1, rows)),
            "line 28: the glyph has ink outside the font's bounding box");
  EXPECT_FALSE(f.draw(0, rows));
  // Offsets as far apart as the format lets them be: still outside, no overflow.
  text = boxed_bdf;
  // The distance between the two origins becomes 2000000000, not far below 2147483647, the largest
  // 32-bit signed number, so sums made from it have little room left.
  text.replace(text.find("FONTBOUNDINGBOX 6 9 -1 -2"), 25,
               "FONTBOUNDINGBOX 6 9 -1000000000 -1000000000");
  text.replace(text.find("BBX 1 1 0 0"), 11, "BBX 1 1 1000000000 1000000000");
  EXPECT_EQ(describe(read_ok(text_bytes(text)).draw(1, rows)),
            "line 28: the glyph has ink outside the font's bounding box");
}

// Each damaged font, the message and the place its reader names.
TEST(ConvReaders, HexGlyphsOfBothWidthsAtTheLeftOfTheCell) {
  // Comments, a blank line, CRLF line ends, a narrow and a wide glyph.
  const std::string text =
      "# made by hand\r\n\n0041:0000000018242442427E424242420000\r\n"
      "# wide\n4E00:000000000000000000000000FFFF000000000000000000000000000000000000\n";
  // The number of digits gives the width: 32 digits are 16 rows of one byte, 64 are 16 rows of
  // two. The cell takes the wider of the two, and each glyph's own width is kept beside it.
  const SourceFont f = read_ok(text_bytes(text));
  EXPECT_EQ(f.kind, "hex");
  EXPECT_EQ(std::make_pair(f.width, f.height), std::make_pair(16u, 16u));
  EXPECT_TRUE(f.has_table);
  EXPECT_EQ(f.unicode_entries, (Entries{{U'A', 0}, {0x4E00, 1}}));
  EXPECT_EQ(f.widths, (std::vector<std::uint8_t>{8, 16}));
  const std::string a = drawn(f, 0).art();
  constexpr std::size_t row = 17;  // 16 pixels and a line break
  // Rows 4 and 5 of the A are its bytes 18 and 24, in the left half of the cell; the right half
  // stays blank. In the wide glyph 24 zero digits, four to a row, come before FFFF, which puts the
  // line in row 6.
  EXPECT_EQ(a.substr(row * 4, row * 2), "...##...........\n..#..#..........\n");
  EXPECT_EQ(drawn(f, 1).art().substr(row * 6, row), "################\n");
  EXPECT_EQ(f.by_code[0x41], 0);
  // U+4E00 is above 255, so only the table reaches it.
  EXPECT_EQ(f.beyond_own_codes, 1u);
}

TEST(ConvReaders, DamagedFontsSayWhatAndWhere) {
  using Bytes = std::vector<std::uint8_t>;
  // Two glyphs have a character, the other 254 an empty entry. That fixes the sizes the messages
  // quote: PSF1 is 4 + 2048 + 516 = 2568 bytes, PSF2 32 + 2048 + 258 = 2338.
  const std::vector<std::vector<char32_t>> table = {{U'A'}, {U'B'}};
  const Bytes psf1 = test::make_psf1(8, 256, &table), psf2 = test::make_psf2(8, 8, 256, &table);
  const Bytes kvt = test::make_font(8, 8, 95, 32);
  // This and the next two helpers work on copies, so each case starts from an undamaged font and
  // carries just its own fault.
  auto changed = [](Bytes b, std::size_t at, std::uint8_t v) {
    b[at] = v;
    return b;
  };
  auto cut = [](Bytes b, std::size_t n) {
    b.resize(n);
    return b;
  };
  auto bdf = [](const std::string& from, const std::string& to) {
    std::string t = boxed_bdf;
    if (!from.empty()) t.replace(t.find(from), from.size(), to);
    return Bytes(t.begin(), t.end());
  };
  const Bytes gz = test::gzip_bytes(psf1);
  struct Case {
    const char* what;
    Bytes bytes;
    std::string error;
  };
  // Bytes are counted from 0 and lines from 1; a file that ends early is reported at its size, or
  // at the line after its last. The huge PSF2 count shows why sizes need more than 32 bits:
  // 2147483904 glyphs of 8 bytes, cut to 32 bits, come to 2048, exactly what the file has. Cutting
  // 5 bytes off the gzip data reaches only its 8-byte trailer, and that must count as cut short
  // too.
  const Case cases[] = {
      {"empty",
       {},
       "it is not a font kvtconv knows: not KVT, PSF1, PSF2, BDF, PCF or hex; for a raw font give "
       "--width "
       "and --height"},
      {"hex short bitmap", text_bytes("# x\n0041:00000000182424\n"),
       "line 2: a glyph's line is its code point in 4 to 6 hex digits, a colon, and 32 or 64 hex "
       "digits of bitmap"},
      {"hex not hex later",
       text_bytes("0041:0000000018242442427E424242420000\n0042:0000000018242442427E42424242000G\n"),
       "line 2: a glyph's line is its code point in 4 to 6 hex digits, a colon, and 32 or 64 hex "
       "digits of bitmap"},
      {"hex surrogate", text_bytes("D800:0000000018242442427E424242420000\n"),
       "line 1: U+D800 is no Unicode character"},
      {"hex beyond Unicode", text_bytes("110000:0000000018242442427E424242420000\n"),
       "line 1: U+110000 is no Unicode character"},
      {"PCF header cut", {1, 'f', 'c', 'p', 0, 0}, "byte 6: the file ends inside the PCF header"},
      {"PCF too many tables",
       {1, 'f', 'c', 'p', 2, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
       "byte 4: the PCF header gives 2 tables, more than the file has room for"},
      {"PCF table outside",
       {1, 'f', 'c', 'p', 1, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 12, 0, 0, 0, 200, 0, 0, 0},
       "byte 8: table 0 (12 bytes from byte 200) does not lie inside the file"},
      {"PCF without metrics",
       {1, 'f', 'c', 'p', 1, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 24, 0, 0, 0, 0, 0, 0, 0},
       "the PCF font has no metrics table"},
      {"KVT header cut", cut(kvt, 10), "byte 10: the file ends inside the 16-byte KVT header"},
      {"KVT width 0", changed(kvt, 4, 0), "byte 4: the header gives the glyphs width 0"},
      {"KVT glyphs cut", cut(kvt, 700),
       "byte 700: the glyph data ends early: the header calls for 95 glyphs of 8x8 (760 bytes), "
       "the file has 684 bytes"},
      {"PSF1 header cut", cut(psf1, 3), "byte 3: the file ends inside the 4-byte PSF1 header"},
      {"PSF1 mode", changed(psf1, 2, 0x12), "byte 2: the PSF1 mode has bits no PSF1 font sets"},
      {"PSF1 height 0", changed(psf1, 3, 0), "byte 3: the PSF1 header gives the glyphs height 0"},
      {"PSF1 glyphs cut", cut(psf1, 2000),
       "byte 2000: the glyph data ends early: 256 glyphs of 8x8 take 2048 bytes"},
      {"PSF1 table cut", cut(psf1, psf1.size() - 1),
       "byte 2567: the Unicode table ends inside the entry of glyph 255 of 256"},
      {"PSF2 header cut", cut(psf2, 31), "byte 31: the file ends inside the 32-byte PSF2 header"},
      {"PSF2 version", changed(psf2, 4, 1), "byte 4: PSF2 version 1; only version 0 is known"},
      {"PSF2 header size", changed(psf2, 8, 16),
       "byte 8: the PSF2 header size 16 is not between 32 and the file's size"},
      {"PSF2 no glyphs", changed(changed(psf2, 16, 0), 17, 0),
       "byte 16: the PSF2 header gives the font no glyphs"},
      {"PSF2 width 0", changed(psf2, 28, 0), "byte 28: the PSF2 header gives the glyphs width 0"},
      {"PSF2 glyph size", changed(psf2, 20, 9),
       "byte 20: the PSF2 header gives 9 bytes a glyph, but glyphs of 8x8 take 8"},
      {"PSF2 huge count", changed(psf2, 19, 0x80),
       "byte 2338: the glyph data ends early: the header calls for 2147483904 glyphs of 8 bytes"},
      {"PSF2 bad UTF-8", changed(psf2, 32 + 2048, 0xC0),
       "byte 2080: the Unicode table's entry of glyph 0 is not UTF-8"},
      {"PSF2 table cut", cut(psf2, psf2.size() - 1),
       "byte 2337: the Unicode table ends inside the entry of glyph 255 of 256"},
      {"gzip cut", cut(gz, gz.size() - 5),
       "byte " + std::to_string(gz.size() - 5) +
           ": the compressed data ends early (the file is cut short)"},
      {"gzip damaged", changed(gz, 3, 0xE0),
       "byte 3: the compressed data is damaged (zlib: unknown header flags set)"},
      {"gzip and more",
       [&] {
         // One byte that starts no further gzip member: unlike a second member, which is unpacked
         // after the first, it is refused at the place where it stands.
         Bytes b = gz;
         b.push_back('x');
         return b;
       }(),
       "byte " + std::to_string(gz.size()) +
           ": bytes follow the compressed data that are not gzip's"},
      {"gzip of a cut PSF", test::gzip_bytes(cut(psf1, 100)),
       "byte 100 of the unpacked data: the glyph data ends early: 256 glyphs of 8x8 take 2048 "
       "bytes"},
      {"BDF no box", bdf("FONTBOUNDINGBOX 6 9 -1 -2", "COMMENT none"),
       "line 11: CHARS comes before any FONTBOUNDINGBOX, which gives the cell"},
      {"BDF box 0", bdf("FONTBOUNDINGBOX 6 9", "FONTBOUNDINGBOX 0 9"),
       "line 5: FONTBOUNDINGBOX needs a width and a height above 0 and the offsets of its corner"},
      {"BDF bad BBX", bdf("BBX 1 1 0 0", "BBX 1 1 0"),
       "line 30: BBX needs a width and a height of 0 or more and the offsets of its corner"},
      {"BDF huge BBX", bdf("BBX 1 1 0 0", "BBX 1 1 0 99999999999"),
       "line 30: BBX needs a width and a height of 0 or more and the offsets of its corner"},
      {"BDF bad ENCODING", bdf("ENCODING 66", "ENCODING B"),
       "line 29: ENCODING needs a code (or -1 for none)"},
      {"BDF no ENCODING", bdf("ENCODING 66\n", ""),
       "line 32: the glyph from line 28 has no ENCODING"},
      {"BDF short row", bdf("C0\n40", "C0\n4"),
       "line 39: a row of the bitmap needs 2 hex digits for a glyph 2 pixels wide"},
      {"BDF not hex", bdf("C0\n40", "C0\n4G"),
       "line 39: a row of the bitmap holds a character that is no hex digit"},
      {"BDF rows cut",
       bdf("C0\n40\nENDCHAR\nSTARTCHAR empty\nENCODING -1 7\nBBX 0 0 0 "
           "0\nBITMAP\nENDCHAR\nENDFONT\n",
           "C0\n"),
       "line 39: the file ends before the bitmap's last row"},
      {"BDF rows too few", bdf("C0\n40", "C0"),
       "line 39: the bitmap from line 37 ends after 1 row, but the glyph's BBX gives it 2"},
      {"BDF bad CHARS", bdf("CHARS 4", "CHARS four"), "line 11: CHARS needs the number of glyphs"},
      {"BDF no ENDCHAR", bdf("80\nENDCHAR\n", "80\n"),
       "line 33: STARTCHAR inside a glyph: the glyph from line 28 has no ENDCHAR"},
      {"BDF no ENDFONT", bdf("ENDFONT\n", ""), "line 46: the file ends before ENDFONT"},
      {"BDF stray line", bdf("STARTCHAR dot", "WHAT\nSTARTCHAR dot"),
       "line 28: STARTCHAR or ENDFONT was expected, not WHAT"},
      {"BDF no glyphs",
       Bytes(text_bytes("STARTFONT 2.1\nFONTBOUNDINGBOX 8 8 0 0\nCHARS 0\nENDFONT\n")),
       "line 4: the font has no glyphs"},
      {"BDF cut in properties",
       Bytes(text_bytes("STARTFONT 2.1\nFONTBOUNDINGBOX 8 8 0 0\nSTARTPROPERTIES 1\nFOO 1\n")),
       "line 5: the file ends before ENDPROPERTIES"},
  };
  // Messages are compared whole, place included, and a mismatch does not stop the loop, so one run
  // shows every case that differs.
  for (const Case& c : cases) EXPECT_EQ(read_error(c.bytes), c.error) << c.what;

  // Raw fonts: the shape against the bytes.
  const Bytes raw = test::make_raw_font(8, 16, 10);
  // 150 bytes are nine glyphs and 6 bytes over. Without a count the size has to divide evenly.
  EXPECT_EQ(read_error(cut(raw, 150), RawShape{8, 16, 0, std::nullopt}),
            "150 bytes are not a whole number of glyphs of 8x16 (16 bytes); give --count to "
            "convert fewer");
  EXPECT_EQ(read_error(raw, RawShape{8, 16, 0, 11}),
            "byte 160: the file ends early: 11 glyphs of 8x16 (16 bytes) take 176 bytes, it has "
            "160 bytes");
  // A row of 3 pixels still takes a whole byte, so a glyph is 8 bytes and the file holds 257, one
  // more than there are codes.
  EXPECT_EQ(read_error(Bytes(std::size_t{257} * 8), RawShape{3, 8, 0, std::nullopt}),
            "it holds 257 glyphs of 3x8 (8 bytes), more than the 256 a KVT font holds; give "
            "--count to convert fewer");
  // Zero bytes would pass as a whole number of glyphs, so an empty raw file has a refusal of its
  // own.
  EXPECT_EQ(read_error({}, RawShape{8, 8, 0, std::nullopt}), "the file is empty");
}

}  // namespace
}  // namespace kvt::conv
