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

// What a KVT font written through cp437 must hold for code c of a source
// with a Unicode table: the glyph its table gives the character, else blank.
Pixels expected_glyph(const test::DecodedPsf& source, int code) {
  auto it = source.glyph_of.find(cp437().unicode[static_cast<std::size_t>(code)]);
  return it == source.glyph_of.end() ? blank(source.width, source.height)
                                     : source.glyphs[static_cast<std::size_t>(it->second)];
}

// The code pages as the C library's iconv has them, for every code that
// stands for the same character there: all but cp437's graphic symbols in
// the places of the control codes (1 to 31 and 127), which the QEMU test
// checks against the Linux console's own table.
TEST(ConvFontTools, CodePagesAgreeWithIconv) {
  TempDir dir;
  std::vector<std::uint8_t> all(256);
  for (int c = 0; c < 256; ++c) all[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c);
  test::write_bytes(dir / "codes", all);
  for (const char* page : {"cp437", "latin1"}) {
    SCOPED_TRACE(page);
    const test::ProgramResult r =
        sh(dir, std::string("iconv -f ") + (page == std::string("cp437") ? "CP437" : "ISO-8859-1") +
                    " -t UTF-32BE codes");
    ASSERT_EQ(r.exit_status, 0) << r.err;
    ASSERT_EQ(r.out.size(), 1024u);
    for (std::size_t c = 0; c < 256; ++c) {
      const auto* b = reinterpret_cast<const unsigned char*>(r.out.data() + 4 * c);
      const char32_t u = static_cast<char32_t>(b[0]) << 24 | static_cast<char32_t>(b[1]) << 16 |
                         static_cast<char32_t>(b[2]) << 8 | b[3];
      if (page == std::string("cp437") && (c < 0x20 || c == 0x7F)) continue;
      EXPECT_EQ(find_code_page(page)->unicode[c], u) << c;
    }
  }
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
      // The PSF2 font's table has the character in its place (code 0
      // stands for U+0000, which no console font lists).
      if (c > 0) {
        ASSERT_EQ(psf->glyph_of.at(cp437().unicode[static_cast<std::size_t>(c)]), c);
      }
      if (c > 0 && !source->glyph_of.count(cp437().unicode[static_cast<std::size_t>(c)])) {
        char s[16];
        std::snprintf(s, sizeof s, "0x%02X", c);
        missing += missing.empty() ? " " : ", ";
        missing += s;
      }
    }
    // Each code whose character the font lacks is named on standard error.
    if (missing.empty()) {
      EXPECT_EQ(r.err, "");
    } else {
      for (std::size_t at = missing.find("0x"); at != std::string::npos;
           at = missing.find("0x", at + 1))
        EXPECT_NE(r.err.find(missing.substr(at, 4) + " U+"), std::string::npos)
            << missing.substr(at, 4);
    }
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
    auto it = psf.glyph_of.find(cp437().unicode[static_cast<std::size_t>(c)]);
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
      {kvtconv() + " /usr/share/consolefonts/Lat15-Fixed16.psf.gz f.kvt", 255},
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
    const test::ProgramResult r = sh(dir, kvtconv() + " x.bdf x.kvt");
    ASSERT_EQ(r.exit_status, 0) << r.err;
    const auto kvt = test::decode_kvt(test::read_bytes(dir / "x.kvt"));
    ASSERT_TRUE(kvt);
    EXPECT_GT(expect_agrees_with_bdf2psf(*kvt, psf), 140);
    // The same glyphs with boxes of their own read as the same font, by both.
    const auto text = test::read_bytes(dir / "x.bdf");
    const std::string tight = tight_boxes(std::string(text.begin(), text.end()));
    test::write_bytes(dir / "tight.bdf", std::vector<std::uint8_t>(tight.begin(), tight.end()));
    ASSERT_RUNS(dir, kvtconv() + " tight.bdf tight.kvt 2>/dev/null");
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
