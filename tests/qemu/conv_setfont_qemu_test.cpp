// A PSF2 font written by kvtconv on a real Linux console: Debian's kernel
// in QEMU loads it with kbd's setfont, and text printed there through the
// font's Unicode table must show, pixel for pixel in QEMU's screenshot,
// the glyphs of the KVT font it came from. The console's own default table
// also pins cp437 down where iconv knows it differently (codes 1 to 31, 127).
#include <gtest/gtest.h>

#include <chrono>
#include <initializer_list>
#include <thread>

#include "code_page.h"
#include "console_vm.h"
#include "display/vga_palette.h"
#include "support/font_files.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace kvt {
namespace {

using test::ConsoleVm;
using test::Image;

// printf's octal escapes for the character's UTF-8 bytes.
std::string utf8_escaped(char32_t u) {
  std::string bytes;
  if (u < 0x80) {
    bytes += static_cast<char>(u);
  } else if (u < 0x800) {
    bytes += static_cast<char>(0xC0 | u >> 6);
    bytes += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    bytes += static_cast<char>(0xE0 | u >> 12);
    bytes += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    bytes += static_cast<char>(0x80 | (u & 0x3F));
  }
  std::string s;
  char oct[8];
  for (unsigned char b : bytes) {
    std::snprintf(oct, sizeof oct, "\\%03o", b);
    s += oct;
  }
  return s;
}

TEST(ConvOnLinuxConsole, TheConsolesDefaultTableIsCp437) {
  ConsoleVm vm;
  ASSERT_TRUE(vm.ready()) << "the guest did not come up";
  // The kernel's own font and table, which are the PC's character set.
  const test::ConsoleFont font = vm.font();
  ASSERT_FALSE(font.unicode.empty());
  const conv::CodePage& cp437 = *conv::find_code_page("cp437");
  for (int code = 1; code < 256; ++code) {
    bool listed = false;
    for (auto [u, g] : font.unicode)
      listed = listed || (g == code && u == cp437.unicode[static_cast<std::size_t>(code)]);
    EXPECT_TRUE(listed) << "code " << code;
  }
}

TEST(ConvOnLinuxConsole, Psf2FontShowsTheKvtGlyphs) {
  // A KVT font of 10x18 glyphs, each its own pattern but the space (which
  // the console fills erased cells with), made from a raw font by kvtconv
  // and turned into a PSF2 font by kvtconv.
  constexpr int width = 10, height = 18;
  test::TempDir dir;
  std::vector<std::uint8_t> raw;
  for (unsigned g = 0; g < 256; ++g)
    for (unsigned r = 0; r < height; ++r)
      for (unsigned b = 0; b < 2; ++b)
        raw.push_back(g == ' ' ? 0
                               : static_cast<std::uint8_t>(test::pattern_byte(g, r, b) &
                                                           (b == 1 ? 0xC0 : 0xFF)));
  test::write_bytes(dir / "f.fnt", raw);
  const std::string conv = KVTCONV_PATH;
  for (const char* step : {"--width 10 --height 18 f.fnt f.kvt", "f.kvt f.psf"}) {
    const test::ProgramResult r = test::run_program(
        {{"/bin/sh", "-c", "'" + conv + "' " + step}, dir.path().string(), "", false, 0, 0, 0, {}});
    ASSERT_EQ(r.exit_status, 0) << step << ": " << r.err;
  }
  const auto kvt = test::decode_kvt(test::read_bytes(dir / "f.kvt"));
  ASSERT_TRUE(kvt);

  ConsoleVm vm;
  ASSERT_TRUE(vm.ready()) << "the guest did not come up";
  ASSERT_TRUE(vm.send_file(test::read_bytes(dir / "f.psf"), "f.psf"));
  const auto loaded = vm.run("setfont -C /dev/tty1 f.psf && echo loaded");
  ASSERT_TRUE(loaded);
  ASSERT_NE(loaded->find("loaded"), std::string::npos) << *loaded;

  // Text on tty1 in UTF-8: letters, cp437's symbols and box drawing, found
  // through the font's table.
  const conv::CodePage& cp437 = *conv::find_code_page("cp437");
  const std::vector<std::vector<int>> lines = {
      {'K', 'V', 'T', ' ', 'f', 'o', 'n', 't', ':', ' ', 0x01, 0x02, 0x03, 0x7F, 0x82, 0xE1},
      {0xC9, 0xCD, 0xBB, 0xB0, 0xB1, 0xB2, 0xDB, '~', '{', '|', '}', 0x9B, 0xFE}};
  std::string text = "\\033[H\\033[2J";
  for (const auto& line : lines) {
    for (int code : line) text += utf8_escaped(cp437.unicode[static_cast<std::size_t>(code)]);
    text += "\\n";
  }
  ASSERT_TRUE(vm.run("printf '" + text + "' > /dev/tty1"));

  // The screen as those glyphs draw it: grey on black, 128 columns of 10
  // pixels, and the cursor (two rows of grey) at the start of the next line.
  Image want{1280, 800, std::vector<Rgb>(std::size_t{1280} * 800)};
  const Rgb grey = vga_palette()[7];
  for (std::size_t row = 0; row < lines.size(); ++row)
    for (std::size_t col = 0; col < lines[row].size(); ++col) {
      const auto g = kvt->glyph_of(lines[row][col]);
      ASSERT_TRUE(g);
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
          if (g->at(x, y))
            want.at(static_cast<int>(col) * width + x, static_cast<int>(row) * height + y) = grey;
    }
  for (int y = height - 2; y < height; ++y)
    for (int x = 0; x < width; ++x) want.at(x, static_cast<int>(lines.size()) * height + y) = grey;

  // The kernel paints a moment after the write: wait for it, as long as
  // this machine's pace calls for.
  long differ = -1;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(vm.scaled(10000));
  while (differ != 0 && std::chrono::steady_clock::now() < end) {
    const Image shown = vm.screenshot();
    differ = 0;
    if (shown.width != want.width || shown.height != want.height) {
      differ = -1;
    } else {
      for (std::size_t p = 0; p < shown.pixels.size(); ++p)
        differ += shown.pixels[p] == want.pixels[p] ? 0 : 1;
    }
    if (differ != 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(differ, 0) << "pixels that differ from the KVT font's glyphs (-1: another screen size)";
}

}  // namespace
}  // namespace kvt
