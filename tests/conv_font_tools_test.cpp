// kvtconv checked against programs no one here wrote: the console fonts
// Debian ships, read back by the tests' own PSF decoder; BDF fonts written
// by kvtconv compiled by bdftopcf and converted by bdf2psf; the X fonts
// Debian ships, through pcf2bdf, read by kvtconv and by bdf2psf alike; the
// chart as ImageMagick decodes it; and kvtview on a converted font.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <regex>
#include <sstream>

#include "code_page.h"
#include "font_reading.h"
#include "glyph_choice.h"
#include "png_chart.h"
#include "support/font_files.h"
#include "support/fonts.h"
#include "support/run_program.h"
#include "support/scripted_machine.h"
#include "support/temp_dir.h"
#include "viewer_run.h"

namespace kvt::conv {
namespace {

using test::Pixels;
using test::TempDir;

const CodePage& cp437() { return *find_code_page("cp437"); }

// A command line run by sh in the folder; stops the test where it fails.
test::ProgramResult sh(const TempDir& dir, const std::string& script) {
  test::ProgramRun run{{"/bin/sh", "-c", script}, dir.path().string(), "", false, 0, 0, 0, {}};
  return test::run_program(run);
}

#define ASSERT_RUNS(dir, script)                                \
  do {                                                          \
    const test::ProgramResult r_ = sh(dir, script);             \
    ASSERT_EQ(r_.exit_status, 0) << (script) << "\n" << r_.err; \
  } while (0)

std::string kvtconv() { return std::string("'") + KVTCONV_PATH + "'"; }

Pixels blank(int w, int h) {
  return {w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w * h))};
}

// The glyph a source with a Unicode table has for code c of cp437: the one
// its table gives the character, or else the first twin's it has.
std::optional<int> glyph_for(const test::DecodedPsf& source, int code) {
  const char32_t u = cp437().unicode[static_cast<std::size_t>(code)];
  auto it = source.glyph_of.find(u);
  for (char32_t twin : twins_of(u))
    if (it == source.glyph_of.end()) it = source.glyph_of.find(twin);
  if (it == source.glyph_of.end()) return std::nullopt;
  return it->second;
}

// What a KVT font written through cp437 must hold for code c of a source
// with a Unicode table: that glyph, else blank.
Pixels expected_glyph(const test::DecodedPsf& source, int code) {
  const auto g = glyph_for(source, code);
  return g ? source.glyphs[static_cast<std::size_t>(*g)] : blank(source.width, source.height);
}

// The code pages as the C library's iconv has them, for every code: the
// same character, or none where iconv finds the code undefined; all but
// the IBM PC pages' graphic symbols in the places of the control codes (1
// to 31 and 127), which the QEMU test checks against the Linux console's
// own table. Each code is fed followed by a line break, so an undefined
// one (dropped with -c) leaves its line empty.
TEST(ConvFontTools, CodePagesAgreeWithIconv) {
  TempDir dir;
  std::vector<std::uint8_t> all;
  for (int c = 0; c < 256; ++c) all.insert(all.end(), {static_cast<std::uint8_t>(c), '\n'});
  test::write_bytes(dir / "codes", all);
  ASSERT_GE(code_pages().size(), 22u);
  for (const CodePage& page : code_pages()) {
    SCOPED_TRACE(std::string(page.name));
    std::string iconv_name(page.name);
    if (iconv_name.rfind("iso8859-", 0) == 0) iconv_name.insert(3, "-");
    const test::ProgramResult r = sh(dir, "iconv -c -f " + iconv_name + " -t UTF-32BE codes");
    // iconv -c ends with 1 where it dropped an undefined code.
    ASSERT_TRUE(r.exit_status == 0 || r.exit_status == 1) << r.err;
    std::vector<char32_t> out;
    for (std::size_t at = 0; at + 4 <= r.out.size(); at += 4) {
      const auto* b = reinterpret_cast<const unsigned char*>(r.out.data() + at);
      out.push_back(static_cast<char32_t>(b[0]) << 24 | static_cast<char32_t>(b[1]) << 16 |
                    static_cast<char32_t>(b[2]) << 8 | b[3]);
    }
    std::size_t at = 0;
    int undefined = 0;
    for (unsigned c = 0; c < 256; ++c) {
      ASSERT_LT(at, out.size()) << c;
      char32_t u = no_character;
      if (out[at] != U'\n' || c == '\n') u = out[at++];
      ASSERT_LT(at, out.size()) << c;
      ASSERT_EQ(out[at++], U'\n') << c;
      if (u == no_character) ++undefined;
      if (page.xlfd_registry == "IBM" && ((c >= 1 && c < 0x20) || c == 0x7F)) continue;
      EXPECT_EQ(static_cast<std::uint32_t>(page.unicode[c]), static_cast<std::uint32_t>(u))
          << "code " << c;
    }
    // Pages with codes left unassigned, as Unicode's tables have them.
    if (page.name == "iso8859-3" || page.name == "iso8859-11" || page.name == "cp1251") {
      EXPECT_GT(undefined, 0);
    }
  }
  // Names as a user types them.
  EXPECT_EQ(find_code_page("ISO-8859-5")->name, "iso8859-5");
  EXPECT_EQ(find_code_page("latin1")->name, "iso8859-1");
  EXPECT_EQ(find_code_page("KOI8R")->name, "koi8-r");
  EXPECT_EQ(find_code_page("windows-1251")->name, "cp1251");
  EXPECT_EQ(find_code_page("iso8859-12"), nullptr);
  EXPECT_EQ(find_xlfd_code_page("ibm", "cp866")->name, "cp866");
}

std::string text_of(const std::filesystem::path& path) {
  const auto bytes = test::read_bytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// kbd's psfgettable's table of a PSF font, each glyph's line with its
// characters each once (a font may list one twice, which means nothing more).
std::vector<std::string> psfgettable(const TempDir& dir, const std::string& font) {
  const test::ProgramResult r = sh(dir, "psfgettable '" + font + "' -");
  EXPECT_EQ(r.exit_status, 0) << r.err;
  std::vector<std::string> lines;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string glyph, u, kept;
    words >> glyph;
    std::vector<std::string> seen;
    while (words >> u) {
      if (std::find(seen.begin(), seen.end(), u) != seen.end()) continue;
      seen.push_back(u);
      kept += " " + u;
    }
    lines.push_back(glyph + kept);
  }
  return lines;
}

// Console fonts of 256 and 512 glyphs to PSF2 keep every glyph and every
// character, as kbd's own tool reads the tables.
TEST(ConvFontTools, Psf2WrittenWholeAsPsfgettableReadsIt) {
  TempDir dir;
  for (const char* font :
       {"Uni2-VGA16.psf.gz", "Lat15-Fixed16.psf.gz", "Uni3-Terminus32x16.psf.gz"}) {
    const std::string path = std::string("/usr/share/consolefonts/") + font;
    SCOPED_TRACE(font);
    ASSERT_RUNS(dir, "zcat " + path + " >src.psf && " + kvtconv() + " src.psf out.psf");
    const auto source = psfgettable(dir, "src.psf");
    EXPECT_GE(source.size(), 256u);
    EXPECT_EQ(psfgettable(dir, "out.psf"), source);
  }
}

// X fonts to PSF2 keep every glyph and every encoding as a character, and
// to BDF their baseline, names and default character, and compile with
// bdftopcf into a font that pcf2bdf gives back with the same glyph for
// every character.
TEST(ConvFontTools, XFontsWholeToPsf2AndBdf) {
  TempDir dir;
  for (const char* font : {"10x20.pcf.gz", "6x13.pcf.gz", "ter-u16b_unicode.pcf.gz"}) {
    SCOPED_TRACE(font);
    ASSERT_RUNS(dir, std::string("pcf2bdf -o x.bdf /usr/share/fonts/X11/misc/") + font);
    const std::string x = text_of(dir / "x.bdf");
    std::size_t glyphs = 0, encoded = 0;
    for (std::size_t at = x.find("\nSTARTCHAR "); at != std::string::npos;
         at = x.find("\nSTARTCHAR ", at + 1))
      ++glyphs;
    for (std::size_t at = x.find("\nENCODING "); at != std::string::npos;
         at = x.find("\nENCODING ", at + 1))
      encoded += x.compare(at, 13, "\nENCODING -1") == 0 ? 0 : 1;
    ASSERT_RUNS(dir, kvtconv() + " x.bdf w.psf && " + kvtconv() +
                         " x.bdf w.bdf && bdftopcf -o w.pcf w.bdf && pcf2bdf -o w2.bdf w.pcf && " +
                         kvtconv() + " w2.bdf w2.psf");
    // The BDF font keeps the X font's baseline, names and default character.
    const std::string written = text_of(dir / "w.bdf");
    for (const char* property :
         {"FONTBOUNDINGBOX", "FOUNDRY", "FAMILY_NAME", "WEIGHT_NAME", "SLANT", "FONT_DESCENT",
          "FONT_ASCENT", "DEFAULT_CHAR", "COPYRIGHT"}) {
      const std::regex line("\n" + std::string(property) + " [^\n]*\n");
      std::smatch in_x, in_written;
      if (!std::regex_search(x, in_x, line)) continue;
      ASSERT_TRUE(std::regex_search(written, in_written, line)) << property;
      EXPECT_EQ(in_written.str(), in_x.str());
    }
    const auto w = test::decode_psf(test::read_bytes(dir / "w.psf"));
    const auto w2 = test::decode_psf(test::read_bytes(dir / "w2.psf"));
    ASSERT_TRUE(w && w2);
    EXPECT_EQ(w->glyphs.size(), glyphs);
    EXPECT_EQ(w->glyph_of.size(), encoded);
    EXPECT_GT(glyphs, 255u);
    ASSERT_EQ(w2->glyph_of.size(), w->glyph_of.size());
    for (const auto& [u, g] : w->glyph_of)
      ASSERT_EQ(w2->glyphs[static_cast<std::size_t>(w2->glyph_of.at(u))],
                w->glyphs[static_cast<std::size_t>(g)])
          << static_cast<unsigned>(u);
  }
}

// Every X font Debian ships, read as PCF (gzip-compressed, as it is
// kept), has the glyphs pcf2bdf's BDF of it has: the same glyph for every
// character, and no glyph fewer. In four shards that run side by side.
class EveryXFont : public testing::TestWithParam<int> {};
constexpr int x_font_shards = 4;

TEST_P(EveryXFont, ReadAsPcf2bdfReadsIt) {
  TempDir dir;
  std::vector<std::string> names;
  for (const auto& folder : std::filesystem::directory_iterator("/usr/share/fonts/X11"))
    if (folder.is_directory())
      for (const auto& e : std::filesystem::directory_iterator(folder.path()))
        if (e.path().string().ends_with(".pcf.gz")) names.push_back(e.path().string());
  std::sort(names.begin(), names.end());
  ASSERT_GE(names.size(), 600u) << "xfonts-base's and xfonts-terminus's fonts";
  int fonts = 0;
  for (std::size_t n = static_cast<std::size_t>(GetParam()); n < names.size(); n += x_font_shards) {
    const std::string& name = names[n];
    SCOPED_TRACE(name);
    ASSERT_RUNS(dir, "pcf2bdf -o x.bdf '" + name + "'");
    const test::ProgramResult from_bdf = sh(dir, kvtconv() + " x.bdf b.psf");
    const test::ProgramResult from_pcf = sh(dir, kvtconv() + " '" + name + "' p.psf");
    ASSERT_EQ(from_pcf.exit_status, from_bdf.exit_status) << from_pcf.err << from_bdf.err;
    if (from_bdf.exit_status != 0) continue;  // glyphs wider than kvtconv takes, both ways
    const auto b = test::decode_psf(test::read_bytes(dir / "b.psf"));
    const auto p = test::decode_psf(test::read_bytes(dir / "p.psf"));
    ASSERT_TRUE(b && p);
    // pcf2bdf leaves out a glyph no code names (cu-alt12 has six); kvtconv keeps it.
    ASSERT_GE(p->glyphs.size(), b->glyphs.size());
    ASSERT_LE(p->glyphs.size(), b->glyphs.size() + 6);
    ASSERT_EQ(p->glyph_of.size(), b->glyph_of.size());
    for (const auto& [u, g] : b->glyph_of)
      ASSERT_EQ(p->glyphs[static_cast<std::size_t>(p->glyph_of.at(u))],
                b->glyphs[static_cast<std::size_t>(g)])
          << static_cast<unsigned>(u);
    ++fonts;
  }
  EXPECT_GE(fonts, 600 / x_font_shards - 10);
}

INSTANTIATE_TEST_SUITE_P(Shards, EveryXFont, testing::Range(0, x_font_shards));

// The same font compiled by bdftopcf in each byte order and bit order the
// format allows, each row padding and each scan unit up to it, reads alike.
// (bdftopcf's -p8 and scan units wider than the padding with the two
// orders apart make fonts that pcf2bdf reads as other glyphs too.)
TEST(ConvFontTools, PcfInEveryLayoutReadsAlike) {
  TempDir dir;
  ASSERT_RUNS(dir,
              "pcf2bdf -o t.bdf /usr/share/fonts/X11/misc/9x15.pcf.gz && bdftopcf -o ref.pcf "
              "t.bdf && " +
                  kvtconv() + " ref.pcf ref.psf");
  const auto ref = test::read_bytes(dir / "ref.psf");
  int layouts = 0;
  for (const char* bytes : {"-M", "-L"})
    for (const char* bits : {"-m", "-l"})
      for (int pad : {1, 2, 4})
        for (int unit = 1; unit <= pad; unit *= 2) {
          const std::string layout = std::string(bytes) + " " + bits + " -p" + std::to_string(pad) +
                                     " -u" + std::to_string(unit);
          SCOPED_TRACE(layout);
          ASSERT_RUNS(dir,
                      "bdftopcf " + layout + " -o v.pcf t.bdf && " + kvtconv() + " v.pcf v.psf");
          EXPECT_EQ(test::read_bytes(dir / "v.psf"), ref);
          ++layouts;
        }
  EXPECT_EQ(layouts, 2 * 2 * (1 + 2 + 3));
}

// The encodings of a BDF font, in its order.
std::vector<std::string> encodings_of(const std::string& bdf) {
  std::vector<std::string> codes;
  const std::regex encoding("\nENCODING (-?[0-9]+)");
  for (auto it = std::sregex_iterator(bdf.begin(), bdf.end(), encoding);
       it != std::sregex_iterator(); ++it)
    codes.push_back((*it)[1]);
  std::sort(codes.begin(), codes.end());
  return codes;
}

// X fonts in sets kvtconv has no table for (Japanese JIS X 0208, of 6,877
// glyphs; JIS X 0201) go into BDF whole, under their set and their codes,
// as pcf2bdf gives them, and bdftopcf compiles the result; .hex, which
// needs Unicode, is refused.
TEST(ConvFontTools, XFontsOfOtherSetsKeepTheirCodes) {
  TempDir dir;
  for (const char* font : {"jiskan16.pcf.gz", "7x14-JISX0201.1976-0.pcf.gz"}) {
    SCOPED_TRACE(font);
    const std::string path = std::string("/usr/share/fonts/X11/misc/") + font;
    std::string runs = "pcf2bdf -o ref.bdf " + path;
    runs.append(" && ").append(kvtconv()).append(" ").append(path);
    runs.append(" w.bdf 2>/dev/null && bdftopcf -o w.pcf w.bdf");
    ASSERT_RUNS(dir, runs);
    const std::string ref = text_of(dir / "ref.bdf"), written = text_of(dir / "w.bdf");
    for (const char* property : {"CHARSET_REGISTRY", "CHARSET_ENCODING", "CHARS"}) {
      const std::regex line("\n" + std::string(property) + " [^\n]*\n");
      std::smatch in_ref, in_written;
      ASSERT_TRUE(std::regex_search(ref, in_ref, line)) << property;
      ASSERT_TRUE(std::regex_search(written, in_written, line)) << property;
      EXPECT_EQ(in_written.str(), in_ref.str());
    }
    EXPECT_EQ(encodings_of(written), encodings_of(ref));
    const test::ProgramResult hex = sh(dir, kvtconv() + " " + path + " w.hex");
    EXPECT_EQ(hex.exit_status, 1);
    // jiskan16's glyphs have the size .hex takes, but no Unicode character.
    EXPECT_NE(hex.err.find(font == std::string("jiskan16.pcf.gz")
                               ? "a .hex font names each glyph's Unicode character, and this "
                                 "font's codes are JISX0208.1983-0's"
                               : "cannot write a .hex font"),
              std::string::npos)
        << hex.err;
  }
}

// An X font 16 pixels tall to .hex and on to PSF2 has the glyph for every
// character the X font has; the .hex font written again is the same bytes.
TEST(ConvFontTools, XFontThroughHex) {
  TempDir dir;
  const std::string font = "/usr/share/fonts/X11/misc/ter-u16n_unicode.pcf.gz";
  ASSERT_RUNS(dir, kvtconv() + " " + font + " x.psf && " + kvtconv() + " " + font + " x.hex && " +
                       kvtconv() + " x.hex h.psf && " + kvtconv() + " x.hex again.hex");
  const auto x = test::decode_psf(test::read_bytes(dir / "x.psf"));
  const auto h = test::decode_psf(test::read_bytes(dir / "h.psf"));
  ASSERT_TRUE(x && h);
  EXPECT_GT(x->glyph_of.size(), 1000u);
  ASSERT_EQ(h->glyph_of.size(), x->glyph_of.size());
  for (const auto& [u, g] : x->glyph_of)
    ASSERT_EQ(h->glyphs[static_cast<std::size_t>(h->glyph_of.at(u))],
              x->glyphs[static_cast<std::size_t>(g)])
        << static_cast<unsigned>(u);
  EXPECT_EQ(test::read_bytes(dir / "again.hex"), test::read_bytes(dir / "x.hex"));
}

// X's 8-bit fonts are made from its Unicode ones, so through the code page
// the 8-bit font names each code of it has the glyph the Unicode font has
// for that code's character.
TEST(ConvFontTools, XFontsInACodePageHaveTheirCharacters) {
  TempDir dir;
  int pages = 0;
  for (const char* base : {"6x13", "9x15", "10x20"}) {
    const std::string dir_name = "/usr/share/fonts/X11/misc/";
    ASSERT_RUNS(dir, "pcf2bdf -o u.bdf " + dir_name + base + ".pcf.gz");
    for (const CodePage& page : code_pages()) {
      std::string font = dir_name + base;
      font.append("-").append(page.xlfd_registry).append("-").append(page.xlfd_encoding);
      font += ".pcf.gz";
      if (!std::filesystem::exists(font)) continue;
      SCOPED_TRACE(font);
      ++pages;
      ASSERT_RUNS(dir, "pcf2bdf -o p.bdf " + font);
      // By default the font's own page; the note says so, as the KVT font cannot.
      const test::ProgramResult r = sh(dir, kvtconv() + " p.bdf p.kvt");
      ASSERT_EQ(r.exit_status, 0) << r.err;
      EXPECT_NE(r.err.find("note: its characters are those of " + std::string(page.name)),
                std::string::npos)
          << r.err;
      ASSERT_RUNS(dir,
                  kvtconv() + " --charset " + std::string(page.name) + " u.bdf u.kvt 2>/dev/null");
      // And a BDF written from the 8-bit font is Unicode, under the same characters.
      ASSERT_RUNS(dir, kvtconv() + " p.bdf p2.bdf 2>/dev/null && " + kvtconv() + " --charset " +
                           std::string(page.name) + " p2.bdf p2.kvt 2>/dev/null");
      EXPECT_NE(text_of(dir / "p2.bdf").find("\nCHARSET_REGISTRY \"ISO10646\"\n"),
                std::string::npos);
      // A BDF font written from the KVT font, under the page named, says which.
      ASSERT_RUNS(dir, kvtconv() + " --charset " + std::string(page.name) + " p.kvt p3.bdf");
      EXPECT_NE(text_of(dir / "p3.bdf")
                    .find("\nCOMMENT its characters are those of code page " +
                          std::string(page.name) + "\n"),
                std::string::npos);
      const auto from_page = test::decode_kvt(test::read_bytes(dir / "p.kvt"));
      const auto from_unicode = test::decode_kvt(test::read_bytes(dir / "u.kvt"));
      const auto through_bdf = test::decode_kvt(test::read_bytes(dir / "p2.kvt"));
      ASSERT_TRUE(from_page && from_unicode && through_bdf);
      int compared = 0;
      for (int c = 0; c < 256; ++c) {
        if (!page.asks_for(static_cast<std::uint8_t>(c))) continue;
        ++compared;
        EXPECT_EQ(from_page->glyph_of(c), from_unicode->glyph_of(c)) << "code " << c;
        EXPECT_EQ(through_bdf->glyph_of(c), from_unicode->glyph_of(c)) << "code " << c;
      }
      EXPECT_GT(compared, 90);
    }
  }
  EXPECT_GE(pages, 30) << "xfonts-base's fonts in ISO8859 and KOI8-R";
}

// Every console font, in eight shards that run side by side.
class EveryConsoleFont : public testing::TestWithParam<int> {};
constexpr int console_font_shards = 8;

TEST_P(EveryConsoleFont, ToKvtAndBackToPsf2) {
  TempDir dir;
  int fonts = 0;
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator("/usr/share/consolefonts"))
    if (e.path().string().find(".psf") != std::string::npos) names.push_back(e.path().string());
  std::sort(names.begin(), names.end());
  ASSERT_GE(names.size(), 400u) << "console-setup-linux's fonts";
  for (std::size_t n = static_cast<std::size_t>(GetParam()); n < names.size();
       n += console_font_shards) {
    const std::string& name = names[n];
    SCOPED_TRACE(name);
    const auto source = test::decode_psf(test::read_bytes(name));
    ASSERT_TRUE(source && source->has_table);
    const test::ProgramResult r =
        sh(dir, kvtconv() + " '" + name + "' f.kvt && " + kvtconv() + " f.kvt f.psf");
    if (source->width > 255 || source->height > 255) {
      EXPECT_EQ(r.exit_status, 1);
      continue;
    }
    ASSERT_EQ(r.exit_status, 0) << r.err;
    const auto kvt = test::decode_kvt(test::read_bytes(dir / "f.kvt"));
    const auto psf = test::decode_psf(test::read_bytes(dir / "f.psf"));
    ASSERT_TRUE(kvt && psf);
    ASSERT_EQ(kvt->count, 256);
    ASSERT_EQ(kvt->first, 0);
    ASSERT_EQ(psf->glyphs.size(), 256u);
    ASSERT_EQ(std::make_pair(psf->width, psf->height),
              std::make_pair(source->width, source->height));
    std::string missing;
    for (int c = 0; c < 256; ++c) {
      const Pixels want = expected_glyph(*source, c);
      ASSERT_EQ(kvt->glyphs[static_cast<std::size_t>(c)], want) << "code " << c;
      ASSERT_EQ(psf->glyphs[static_cast<std::size_t>(c)], want) << "code " << c;
      // The PSF2 font's table has the character in its place where the
      // glyph is not blank or the character is a space (code 0 stands for
      // U+0000, which no console font lists); a blank glyph for any other
      // is one the font lacked, and out of the table.
      const char32_t u = cp437().unicode[static_cast<std::size_t>(c)];
      if (c > 0) {
        const auto it = psf->glyph_of.find(u);
        if (want == blank(source->width, source->height) && u != 0x20 && u != 0xA0) {
          ASSERT_EQ(it, psf->glyph_of.end()) << "code " << c;
        } else {
          ASSERT_NE(it, psf->glyph_of.end()) << "code " << c;
          ASSERT_EQ(it->second, c);
        }
      }
      if (c > 0 && !glyph_for(*source, c)) {
        char s[16];
        std::snprintf(s, sizeof s, "0x%02X", c);
        missing += missing.empty() ? " " : ", ";
        missing += s;
      }
    }
    // Each code whose character the font lacks is named on standard error.
    if (missing.empty()) {
      EXPECT_EQ(r.err.find("no glyph for"), std::string::npos) << r.err;
    } else {
      for (std::size_t at = missing.find("0x"); at != std::string::npos;
           at = missing.find("0x", at + 1))
        EXPECT_NE(r.err.find(missing.substr(at, 4) + " U+"), std::string::npos)
            << missing.substr(at, 4);
    }
    // Straight to PSF2 and to BDF and back, every glyph is kept, each with
    // every character the source's table gives it.
    std::string whole_runs = kvtconv();
    whole_runs.append(" '").append(name).append("' whole.psf && ").append(kvtconv());
    whole_runs.append(" '").append(name).append("' whole.bdf && ").append(kvtconv());
    whole_runs.append(" whole.bdf back.psf");
    ASSERT_RUNS(dir, whole_runs);
    const auto whole = test::decode_psf(test::read_bytes(dir / "whole.psf"));
    const auto back = test::decode_psf(test::read_bytes(dir / "back.psf"));
    ASSERT_TRUE(whole && back);
    ASSERT_EQ(whole->glyphs, source->glyphs);
    ASSERT_EQ(whole->glyph_of, source->glyph_of);
    ASSERT_EQ(back->glyph_of.size(), source->glyph_of.size());
    for (const auto& [u, g] : source->glyph_of)
      ASSERT_EQ(back->glyphs[static_cast<std::size_t>(back->glyph_of.at(u))],
                source->glyphs[static_cast<std::size_t>(g)])
          << static_cast<unsigned>(u);
    ++fonts;
  }
  EXPECT_GE(fonts, 400 / console_font_shards);
}
INSTANTIATE_TEST_SUITE_P(Shards, EveryConsoleFont, testing::Range(0, console_font_shards));

// The characters of cp437 as U+XXXX lines, for bdf2psf.
std::string cp437_symbols() {
  std::string s;
  char line[16];
  for (int c = 1; c < 256; ++c) {
    std::snprintf(line, sizeof line, "U+%04X\n",
                  static_cast<unsigned>(cp437().unicode[static_cast<std::size_t>(c)]));
    s += line;
  }
  return s;
}

// bdf2psf's console font of a BDF font, with no equivalences, sized 256.
test::DecodedPsf bdf2psf(const TempDir& dir, const std::string& bdf) {
  test::write_bytes(dir / "none.equivalents", {});
  const std::string symbols = cp437_symbols();
  test::write_bytes(dir / "cp437.set", std::vector<std::uint8_t>(symbols.begin(), symbols.end()));
  const test::ProgramResult r =
      sh(dir, "bdf2psf --fb '" + bdf + "' none.equivalents cp437.set 256 bdf2psf.psf");
  EXPECT_EQ(r.exit_status, 0) << r.err;
  auto psf = test::decode_psf(test::read_bytes(dir / "bdf2psf.psf"));
  EXPECT_TRUE(psf && psf->has_table);
  return psf.value_or(test::DecodedPsf{});
}

// Each code of the KVT font whose character bdf2psf placed has bdf2psf's
// glyph; the rest are blank. Returns how many codes were compared.
int expect_agrees_with_bdf2psf(const test::DecodedKvt& kvt, const test::DecodedPsf& psf) {
  EXPECT_EQ(std::make_pair(kvt.width, kvt.height), std::make_pair(psf.width, psf.height));
  int compared = 0;
  for (int c = 1; c < 256; ++c) {
    const auto glyph = kvt.glyph_of(c);
    const char32_t u = cp437().unicode[static_cast<std::size_t>(c)];
    auto it = psf.glyph_of.find(u);
    // Where the font lacks the character, kvtconv draws it as the first
    // twin the font has.
    for (char32_t twin : twins_of(u))
      if (glyph && it == psf.glyph_of.end()) it = psf.glyph_of.find(twin);
    if (it == psf.glyph_of.end()) {
      if (glyph) {
        EXPECT_TRUE(glyph->blank()) << "code " << c << " has no character in bdf2psf's font";
      }
      continue;
    }
    ++compared;
    EXPECT_TRUE(glyph) << "code " << c;
    if (glyph) {
      EXPECT_EQ(*glyph, psf.glyphs[static_cast<std::size_t>(it->second)])
          << "code " << c << "\nkvtconv:\n"
          << glyph->art() << "bdf2psf:\n"
          << psf.glyphs[static_cast<std::size_t>(it->second)].art();
    }
  }
  return compared;
}

TEST(ConvFontTools, BdfWrittenIsCompiledByBdftopcfAndReadByBdf2psf) {
  TempDir dir;
  struct Case {
    std::string make;  // the KVT font f.kvt
    int codes;         // the codes bdf2psf must place, where known
  };
  // Bits right of the width would not survive BDF: none here.
  test::write_bytes(dir / "sample.fnt", test::make_raw_font(6, 10, 95, [](unsigned i) {
                      return static_cast<std::uint8_t>((i * 41 + 3) & 0xFC);
                    }));
  const Case cases[] = {
      // The 39 characters of cp437 Lat15 lacks are blank in the KVT font,
      // and so left out of the BDF font.
      {kvtconv() + " /usr/share/consolefonts/Lat15-Fixed16.psf.gz f.kvt", 255 - 39},
      {kvtconv() + " /usr/share/consolefonts/Lat2-Terminus32x16.psf.gz f.kvt", 0},
      {kvtconv() + " /usr/share/consolefonts/Uni2-TerminusBold24x12.psf.gz f.kvt", 0},
      {kvtconv() + " --width 6 --height 10 --first 32 sample.fnt f.kvt", 95},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.make);
    ASSERT_RUNS(dir, c.make + " 2>/dev/null");
    ASSERT_RUNS(dir, kvtconv() + " f.kvt f.bdf");
    // bdftopcf compiles it without a word, and pcf2bdf's BDF of that PCF
    // converts back to the same KVT font.
    const test::ProgramResult compiled =
        sh(dir, "bdftopcf -o f.pcf f.bdf && pcf2bdf -o back.bdf f.pcf");
    ASSERT_EQ(compiled.exit_status, 0) << compiled.err;
    EXPECT_EQ(compiled.err, "");
    const auto kvt = test::decode_kvt(test::read_bytes(dir / "f.kvt"));
    ASSERT_TRUE(kvt);
    ASSERT_RUNS(dir, kvtconv() + " back.bdf back.kvt --first " + std::to_string(kvt->first) +
                         " --count " + std::to_string(kvt->count));
    EXPECT_EQ(test::read_bytes(dir / "back.kvt"), test::read_bytes(dir / "f.kvt"));
    // bdf2psf places every character the font has, each with its glyph.
    const int compared = expect_agrees_with_bdf2psf(*kvt, bdf2psf(dir, dir / "f.bdf"));
    if (c.codes > 0) {
      EXPECT_EQ(compared, c.codes);
    }
    EXPECT_GT(compared, 90);
  }
}

// The BDF font with each glyph's box cut down to its ink (or 0x0), so that
// every glyph must be placed by its own offsets: a font as font editors
// write them.
std::string tight_boxes(const std::string& bdf) {
  std::istringstream in(bdf);
  std::ostringstream out;
  std::string line;
  int w = 0, h = 0, x = 0, y = 0;
  while (std::getline(in, line)) {
    if (line.rfind("BBX ", 0) == 0) {
      std::istringstream(line.substr(4)) >> w >> h >> x >> y;
      continue;
    }
    if (line != "BITMAP") {
      out << line << "\n";
      continue;
    }
    std::vector<std::vector<int>> px(static_cast<std::size_t>(h),
                                     std::vector<int>(static_cast<std::size_t>(w)));
    for (int r = 0; r < h; ++r) {
      std::getline(in, line);
      for (int k = 0; k < w; ++k)
        px[static_cast<std::size_t>(r)][static_cast<std::size_t>(k)] =
            (std::stoi(line.substr(static_cast<std::size_t>(k / 8) * 2, 2), nullptr, 16) >>
             (7 - k % 8)) &
            1;
    }
    int left = w, right = -1, top = h, bottom = -1;
    for (int r = 0; r < h; ++r)
      for (int k = 0; k < w; ++k)
        if (px[static_cast<std::size_t>(r)][static_cast<std::size_t>(k)]) {
          left = std::min(left, k), right = std::max(right, k), top = std::min(top, r),
          bottom = std::max(bottom, r);
        }
    if (right < 0) {
      out << "BBX 0 0 0 0\nBITMAP\n";
      continue;
    }
    const int nw = right - left + 1, nh = bottom - top + 1;
    out << "BBX " << nw << " " << nh << " " << x + left << " " << y + (h - 1 - bottom)
        << "\nBITMAP\n";
    for (int r = top; r <= bottom; ++r) {
      std::string hex;
      for (int b = 0; b < (nw + 7) / 8; ++b) {
        int v = 0;
        for (int k = 0; k < 8; ++k) {
          const int col = left + b * 8 + k;
          v = v << 1 |
              (col <= right ? px[static_cast<std::size_t>(r)][static_cast<std::size_t>(col)] : 0);
        }
        char s[3];
        std::snprintf(s, sizeof s, "%02X", v);
        hex += s;
      }
      out << hex << "\n";
    }
  }
  return out.str();
}

TEST(ConvFontTools, XFontsReadAsBdf2psfReadsThem) {
  TempDir dir;
  const char* fonts[] = {
      "/usr/share/fonts/X11/misc/6x13.pcf.gz",   // ISO10646, 6 pixels wide
      "/usr/share/fonts/X11/misc/9x15.pcf.gz",   // 9 wide
      "/usr/share/fonts/X11/misc/10x20.pcf.gz",  // 10 wide, 5,000 glyphs
      "/usr/share/fonts/X11/misc/12x24.pcf.gz",  // ISO8859-1
      "/usr/share/fonts/X11/misc/ter-u16b_unicode.pcf.gz",
      "/usr/share/fonts/X11/misc/ter-u32n_unicode.pcf.gz",
      "/usr/share/fonts/X11/misc/ter-u14n_iso-8859-1.pcf.gz",
  };
  for (const char* font : fonts) {
    SCOPED_TRACE(font);
    ASSERT_RUNS(dir, std::string("pcf2bdf -o x.bdf ") + font);
    const test::DecodedPsf psf = bdf2psf(dir, dir / "x.bdf");
    const test::ProgramResult r = sh(dir, kvtconv() + " --charset cp437 x.bdf x.kvt");
    ASSERT_EQ(r.exit_status, 0) << r.err;
    const auto kvt = test::decode_kvt(test::read_bytes(dir / "x.kvt"));
    ASSERT_TRUE(kvt);
    EXPECT_GT(expect_agrees_with_bdf2psf(*kvt, psf), 140);
    // The same glyphs with boxes of their own read as the same font, by both.
    const auto text = test::read_bytes(dir / "x.bdf");
    const std::string tight = tight_boxes(std::string(text.begin(), text.end()));
    test::write_bytes(dir / "tight.bdf", std::vector<std::uint8_t>(tight.begin(), tight.end()));
    ASSERT_RUNS(dir, kvtconv() + " --charset cp437 tight.bdf tight.kvt 2>/dev/null");
    EXPECT_EQ(test::read_bytes(dir / "tight.kvt"), test::read_bytes(dir / "x.kvt"));
    expect_agrees_with_bdf2psf(*test::decode_kvt(test::read_bytes(dir / "tight.kvt")),
                               bdf2psf(dir, dir / "tight.bdf"));
  }
}

// The 8-bit image ImageMagick decodes from a PNG file, as RGB triples.
struct Decoded {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
};
Decoded imagemagick(const TempDir& dir, const std::string& png) {
  Decoded d;
  const test::ProgramResult size = sh(dir, "identify -format '%w %h' '" + png + "'");
  std::istringstream(size.out) >> d.width >> d.height;
  const test::ProgramResult pixels = sh(dir, "convert '" + png + "' -depth 8 rgb:-");
  EXPECT_EQ(pixels.exit_status, 0) << pixels.err;
  d.rgb.assign(pixels.out.begin(), pixels.out.end());
  return d;
}

TEST(ConvFontTools, ChartAsImageMagickDecodesIt) {
  // The colours the man page gives: black ink on white, grey frames and labels.
  const ChartRgb chart_colours[] = {{255, 255, 255}, {192, 192, 192}, {96, 96, 96}, {0, 0, 0}};
  TempDir dir;
  test::write_bytes(dir / "f.kvt", test::make_font(7, 11, 100, 0xD0, [](unsigned i) {
                      return static_cast<std::uint8_t>(i * 29 + 5);
                    }));
  SourceFont source;
  ASSERT_FALSE(read_font(test::read_bytes(dir / "f.kvt"), std::nullopt, source));
  ChosenFont chosen;
  ASSERT_FALSE(choose_glyphs(source, {}, chosen));
  const Chart chart = draw_chart(chosen.font);
  for (int scale : {1, 3}) {
    SCOPED_TRACE(scale);
    ASSERT_RUNS(dir, kvtconv() + " f.kvt chart.png --scale " + std::to_string(scale));
    const Decoded d = imagemagick(dir, "chart.png");
    ASSERT_EQ(d.width, chart.width * scale);
    ASSERT_EQ(d.height, chart.height * scale);
    ASSERT_EQ(d.rgb.size(), static_cast<std::size_t>(d.width * d.height * 3));
    for (int y = 0; y < d.height; ++y)
      for (int x = 0; x < d.width; ++x) {
        const ChartRgb want = chart_colours[chart.at(x / scale, y / scale)];
        const std::uint8_t* got = d.rgb.data() + 3 * static_cast<std::size_t>(y * d.width + x);
        ASSERT_EQ((ChartRgb{got[0], got[1], got[2]}), want) << x << "," << y;
      }
  }
}

TEST(ConvFontTools, KvtviewShowsTheGlyphsOfTheSource) {
  TempDir dir;
  for (const char* font : {"/usr/share/consolefonts/Lat15-Fixed16.psf.gz",
                           "/usr/share/consolefonts/Uni3-Terminus12x6.psf.gz"}) {
    SCOPED_TRACE(font);
    ASSERT_RUNS(dir, kvtconv() + " " + font + " font.kvt 2>/dev/null");
    ScriptedMachine m(dir.path().string());
    m.tail = "font";
    ASSERT_EQ(run_viewer(m), 0) << m.errors;
    // The chart of codes 32 to 131, ten a row, and "Thanx" below, each
    // glyph the source's own for the code's character in cp437.
    const auto source = test::decode_psf(test::read_bytes(font));
    ASSERT_TRUE(source);
    Screen want;
    auto put = [&](int code, int x0, int y0) {
      const Pixels g = expected_glyph(*source, code);
      for (int y = 0; y < g.height; ++y)
        for (int x = 0; x < g.width; ++x)
          if (g.at(x, y))
            want.bytes[static_cast<std::size_t>(y0 + y) * 320 + static_cast<std::size_t>(x0 + x)] =
                15;
    };
    for (int i = 0; i < 100; ++i) put(32 + i, i % 10 * source->width, i / 10 * source->height);
    const std::string thanx = "Thanx";
    for (int i = 0; i < 5; ++i)
      put(thanx[static_cast<std::size_t>(i)], i * source->width, 10 * source->height);
    EXPECT_EQ(m.screen_at_key.bytes, want.bytes);
  }
}

}  // namespace
}  // namespace kvt::conv
