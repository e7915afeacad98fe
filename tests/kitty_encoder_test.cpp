/*
 * Takes the escape strings made for kitty apart again and checks both their framing and the
 * picture inside. Most image tests run encode_kitty's output through unframe, which uses
 * parse_chunks and unbase64, and then hand the PNG to the tests' own decoder or to ImageMagick.
 * Pixels are compared with the screen they came from, or with pinned colours. The remaining tests
 * look at chunk boundaries, the scale limits, the delete string and the output's size against
 * sixel.
 */
#include "display/terminal/kitty_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <map>
#include <utility>

#include "display/terminal/screen_png.h"
#include "display/terminal/sixel_encoder.h"
#include "support/png_decoder.h"
#include "support/rgb_image.h"
#include "support/run_program.h"
#include "support/sample_screens.h"
#include "support/temp_dir.h"

namespace kvt {
namespace {

// One APC string taken apart. The payload is still base64, and a key given twice keeps its last
// value.
struct Chunk {
  std::map<std::string, std::string> keys;
  std::string payload;
};

// Splits APC graphics strings into their keys and payloads; a stray byte
// between them or a string without its end is a failure.
std::vector<Chunk> parse_chunks(const std::string& s) {
  std::vector<Chunk> chunks;
  std::size_t at = 0;
  while (at < s.size()) {
    EXPECT_EQ(s.compare(at, 3, "\x1b_G"), 0) << "at " << at;
    const std::size_t end = s.find("\x1b\\", at);
    EXPECT_NE(end, std::string::npos);
    // The expectations above only record a failure, so the return is what stops the loop. Without
    // it a missing end would make at wrap round to 1, and parsing would go on from there.
    if (s.compare(at, 3, "\x1b_G") != 0 || end == std::string::npos) return {};
    const std::string body = s.substr(at + 3, end - at - 3);
    const std::size_t semi = body.find(';');
    Chunk c;
    // Without a semicolon, semi is npos and the whole body is taken as keys, leaving the payload
    // empty.
    const std::string control = body.substr(0, semi);
    for (std::size_t k = 0; k < control.size();) {
      std::size_t comma = control.find(',', k);
      if (comma == std::string::npos) comma = control.size();
      const std::string kv = control.substr(k, comma - k);
      const std::size_t eq = kv.find('=');
      c.keys[kv.substr(0, eq)] = eq == std::string::npos ? "" : kv.substr(eq + 1);
      // After the last key comma equals the size, so k lands one past it and the loop ends.
      k = comma + 1;
    }
    if (semi != std::string::npos) c.payload = body.substr(semi + 1);
    chunks.push_back(c);
    at = end + 2;
  }
  return chunks;
}

// Gathers six bits a character in v and writes a byte whenever eight are waiting. For "QUJD", Q is
// 16 and U is 20, so v is 1044 with 12 bits; shifted right by 4 that is 65, 'A', and 4 bits wait
// for J. Older bits stay in v above the waiting ones, and the 0xFF mask drops them.
std::string unbase64(const std::string& s) {
  std::string out;
  unsigned v = 0;
  int bits = 0;
  for (char ch : s) {
    int d = ch >= 'A' && ch <= 'Z'   ? ch - 'A'
            : ch >= 'a' && ch <= 'z' ? ch - 'a' + 26
            : ch >= '0' && ch <= '9' ? ch - '0' + 52
            : ch == '+'              ? 62
            : ch == '/'              ? 63
                                     : -1;
    // Padding ends the data, and the two or four bits still waiting are filler, so they are
    // dropped.
    if (ch == '=') break;
    EXPECT_GE(d, 0) << "not base64: " << int{ch};
    v = v << 6 | static_cast<unsigned>(d & 63);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>(v >> bits & 0xFF);
    }
  }
  return out;
}

struct Decoded {
  std::map<std::string, std::string> first_keys;
  std::string png;  // the payload, base64 undone
};

// The strings as kitty reads them: keys and the payload joined, with the
// framing checked on the way.
Decoded unframe(const std::string& kitty) {
  Decoded d;
  std::vector<Chunk> chunks = parse_chunks(kitty);
  // Parsing failed or there was nothing to parse. The caller's first_keys.at() then throws, which
  // fails the test.
  if (chunks.empty()) return d;
  d.first_keys = chunks[0].keys;
  std::string payload;
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    const Chunk& c = chunks[i];
    EXPECT_LE(c.payload.size(), kitty_chunk_bytes);
    EXPECT_EQ(c.keys.at("m"), i + 1 < chunks.size() ? "1" : "0") << i;
    EXPECT_EQ(c.keys.at("q"), "2") << i;  // no replies for the shell to find
    if (i + 1 < chunks.size()) {
      EXPECT_EQ(c.payload.size(), kitty_chunk_bytes) << "only the last string is short";
    }
    if (i > 0) {
      std::map<std::string, std::string> later = {{"m", c.keys.at("m")}, {"q", "2"}};
      EXPECT_EQ(c.keys, later) << "later strings carry only m and q";
    }
    payload += c.payload;
  }
  d.png = unbase64(payload);
  return d;
}

TEST(KittyChunks, EveryLengthEndsWithMoreNone) {
  // Around the chunk size: a payload that fills its last string exactly
  // must still end with m=0.
  for (std::size_t n : {0u, 1u, 4095u, 4096u, 4097u, 8192u, 8193u}) {
    SCOPED_TRACE(n);
    std::string payload(n, 'A');
    // Since 7 % 4 is 3, the text runs A, D, C, B over and over, so a character lost or doubled at
    // a chunk boundary shows in the joined payload.
    for (std::size_t i = 0; i < n; ++i) payload[i] = "ABCD"[i * 7 % 4];
    const std::string out = kitty_chunks("a=T,f=100", payload);
    std::vector<Chunk> chunks = parse_chunks(out);
    // Rounds up, but never below one, as an empty payload still needs a string to say m=0: 4096
    // gives 1, 4097 gives 2 and 8193 gives 3.
    ASSERT_EQ(chunks.size(), std::max<std::size_t>(1, (n + 4095) / 4096));
    std::string joined;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
      EXPECT_EQ(chunks[i].keys.at("m"), i + 1 == chunks.size() ? "0" : "1") << i;
      EXPECT_LE(chunks[i].payload.size(), 4096u);
      joined += chunks[i].payload;
    }
    EXPECT_EQ(joined, payload);
    EXPECT_EQ(chunks[0].keys.at("a"), "T");
    EXPECT_EQ(chunks[0].keys.at("f"), "100");
    EXPECT_EQ(out.substr(out.size() - 2), "\x1b\\");
  }
  EXPECT_EQ(kitty_chunks("a=T", ""), "\x1b_Ga=T,q=2,m=0;\x1b\\");
}

// A screen of a few colours: the image's depth follows their number.
Screen screen_of_colours(int colours) {
  Screen s;
  // Multiplying by 17, an odd number, keeps the values distinct modulo 256, so three colours
  // become bytes 0, 17 and 34, not neighbouring palette entries.
  for (std::size_t y = 0; y < Screen::height; ++y)
    for (std::size_t x = 0; x < Screen::width; ++x)
      s.bytes[y * Screen::width + x] =
          static_cast<std::uint8_t>((x / 7 + y / 3) % static_cast<std::size_t>(colours) * 17 % 256);
  return s;
}

std::size_t colours_used(const Screen& s) {
  std::array<bool, 256> used{};
  for (std::size_t i = 0; i < Screen::visible_bytes; ++i) used[s.bytes[i]] = true;
  return static_cast<std::size_t>(std::count(used.begin(), used.end(), true));
}

TEST(KittyEncoder, PngIsTheScreenScaledExactly) {
  const Screen chart = test::sample_chart(SAMPLE_FONT_PATH);
  const Screen colours = test::every_colour_screen();
  const Screen blank, three = screen_of_colours(3), eleven = screen_of_colours(11);
  struct Case {
    const char* what;
    const Screen& screen;
    int scale;
    int depth;
  };
  // The last number is the expected bits per pixel: 1 for up to two colours, 2 for three, 4 for
  // eleven and 8 for every colour. Scaling adds no colours, so the depth is the same at each scale
  // of a screen.
  const Case cases[] = {{"sample chart", chart, 1, 1},   {"sample chart", chart, 3, 1},
                        {"sample chart", chart, 6, 1},   {"every colour", colours, 1, 8},
                        {"every colour", colours, 2, 8}, {"every colour", colours, 5, 8},
                        {"black", blank, 4, 1},          {"three colours", three, 3, 2},
                        {"eleven colours", eleven, 2, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " at scale " + std::to_string(c.scale));
    const Decoded d = unframe(encode_kitty(c.screen, c.scale));
    EXPECT_EQ(d.first_keys.at("a"), "T");    // transmit and show
    EXPECT_EQ(d.first_keys.at("f"), "100");  // a PNG file
    EXPECT_EQ(d.first_keys.at("C"), "1");    // the cursor stays, so nothing scrolls
    EXPECT_EQ(d.first_keys.at("i"), std::to_string(kitty_image_id));
    const test::IndexedPng png = test::decode_indexed_png(d.png);
    ASSERT_EQ(png.error, "");
    EXPECT_EQ(png.width, 320 * c.scale);
    EXPECT_EQ(png.height, 200 * c.scale);
    EXPECT_EQ(png.depth, c.depth);
    EXPECT_EQ(png.palette.size(), colours_used(c.screen)) << "only the colours in use";
    // Counted and checked once, because at scale 6 a broken image could otherwise print over two
    // million failures.
    long misses = 0;
    for (int y = 0; y < png.height; ++y)
      for (int x = 0; x < png.width; ++x)
        misses +=
            png.at(x, y) != vga_palette()[c.screen.pixel(static_cast<std::size_t>(x / c.scale),
                                                         static_cast<std::size_t>(y / c.scale))];
    EXPECT_EQ(misses, 0);
  }
}

TEST(KittyEncoder, LibpngReadsTheSameImage) {
  // ImageMagick reads PNG files with libpng, as kitty does.
  const Screen chart = test::sample_chart(SAMPLE_FONT_PATH);
  const Screen colours = test::every_colour_screen();
  test::TempDir dir;
  // Pointers keep the pairs from copying whole screens.
  for (auto [screen, scale] : {std::pair{&chart, 6}, {&colours, 3}}) {
    SCOPED_TRACE(scale);
    const Decoded d = unframe(encode_kitty(*screen, scale));
    test::write_bytes(dir / "image.png", {d.png.begin(), d.png.end()});
    std::string error;
    // The png: prefix makes ImageMagick read the file as PNG whatever it would guess from the
    // contents.
    test::RgbImage image =
        test::read_with_imagemagick("png:" + dir / "image.png", dir.path().string(), error);
    ASSERT_FALSE(image.empty()) << error;
    test::ScreenMatch m = test::compare_screen(image, 0, 0, *screen, scale, 0);
    EXPECT_EQ(m.mismatches, 0) << test::describe(m);
  }
}

// The scaled test looks its colours up in vga_palette(), so a wrong entry there could pass unseen;
// this one compares with levels held by the tests. At scale 1 a spot on the screen is the same
// spot in the image.
TEST(KittyEncoder, PixelsAreThePinnedLevels) {
  const test::IndexedPng png =
      test::decode_indexed_png(unframe(encode_kitty(test::every_colour_screen(), 1)).png);
  ASSERT_EQ(png.error, "");
  for (const test::PinnedColour& c : test::pinned_colours()) {
    const test::Spot at = test::every_colour_spot(c.entry);
    EXPECT_EQ(png.at(at.x, at.y), c.rgb) << int{c.entry};
  }
}

TEST(KittyEncoder, ScaleIsClampedToWhatTheCompressorReaches) {
  const Screen chart = test::sample_chart(SAMPLE_FONT_PATH);
  for (auto [asked, drawn] : {std::pair{0, 1}, {-3, 1}, {102, 102}, {1000, 102}}) {
    const std::string png = encode_png(chart, asked);
    ASSERT_GE(png.size(), 24u);
    // Reads a big-endian number from the PNG header, where the width is at byte 16 and the height
    // at byte 20. The casts matter: 32640, the width at scale 102, ends in the byte 0x80, which as
    // a signed char would set all the higher bits.
    const auto u32 = [&](std::size_t at) {
      return static_cast<unsigned char>(png[at]) << 24 |
             static_cast<unsigned char>(png[at + 1]) << 16 |
             static_cast<unsigned char>(png[at + 2]) << 8 | static_cast<unsigned char>(png[at + 3]);
    };
    EXPECT_EQ(u32(16), 320 * drawn) << asked;
    EXPECT_EQ(u32(20), 200 * drawn) << asked;
  }
}

TEST(KittyEncoder, DeleteFreesTheImageItSent) {
  std::vector<Chunk> del = parse_chunks(kitty_delete_sequence());
  ASSERT_EQ(del.size(), 1u);
  std::map<std::string, std::string> want = {
      {"a", "d"}, {"d", "I"}, {"i", std::to_string(kitty_image_id)}, {"q", "2"}};
  EXPECT_EQ(del[0].keys, want);
  EXPECT_EQ(del[0].payload, "");
}

TEST(KittyEncoder, SampleChartIsNoLargerThanItsSixel) {
  const Screen chart = test::sample_chart(SAMPLE_FONT_PATH);
  // Compares the complete strings, with kitty's base64 and framing counted in.
  for (int scale = 1; scale <= 6; ++scale)
    EXPECT_LE(encode_kitty(chart, scale).size(), encode_sixel(chart, scale).size()) << scale;
}

}  // namespace
}  // namespace kvt
