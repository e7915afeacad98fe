#include "display/terminal/kitty_encoder.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <map>

#include "support/rgb_image.h"
#include "support/sample_screens.h"

namespace kvt {
namespace {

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
    if (s.compare(at, 3, "\x1b_G") != 0 || end == std::string::npos) return {};
    const std::string body = s.substr(at + 3, end - at - 3);
    const std::size_t semi = body.find(';');
    Chunk c;
    const std::string control = body.substr(0, semi);
    for (std::size_t k = 0; k < control.size();) {
      std::size_t comma = control.find(',', k);
      if (comma == std::string::npos) comma = control.size();
      const std::string kv = control.substr(k, comma - k);
      const std::size_t eq = kv.find('=');
      c.keys[kv.substr(0, eq)] = eq == std::string::npos ? "" : kv.substr(eq + 1);
      k = comma + 1;
    }
    if (semi != std::string::npos) c.payload = body.substr(semi + 1);
    chunks.push_back(c);
    at = end + 2;
  }
  return chunks;
}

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

// The image the strings carry, decoded from the keys, base64 and zlib
// alone, with the keys of the first string.
test::RgbImage decode(const std::string& kitty, std::map<std::string, std::string>& first_keys) {
  std::vector<Chunk> chunks = parse_chunks(kitty);
  if (chunks.empty()) return {};
  first_keys = chunks[0].keys;
  std::string payload;
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    const Chunk& c = chunks[i];
    EXPECT_LE(c.payload.size(), 4096u);
    EXPECT_EQ(c.keys.at("m"), i + 1 < chunks.size() ? "1" : "0") << i;
    if (i + 1 < chunks.size()) {
      EXPECT_EQ(c.payload.size() % 4, 0u) << "base64 split mid-group";
    }
    if (i > 0) {
      std::map<std::string, std::string> later = {{"m", c.keys.at("m")}, {"q", "2"}};
      EXPECT_EQ(c.keys, later) << "later strings carry only m and q";
    }
    payload += c.payload;
  }
  test::RgbImage image;
  image.width = std::stoi(first_keys.at("s"));
  image.height = std::stoi(first_keys.at("v"));
  const std::string packed = unbase64(payload);
  uLongf size = static_cast<uLongf>(image.width) * image.height * 3;
  image.rgb.resize(size + 1);  // one more: data beyond the image shows as a longer size
  int z = uncompress(image.rgb.data(), &size, reinterpret_cast<const Bytef*>(packed.data()),
                     static_cast<uLong>(packed.size()));
  EXPECT_EQ(z, Z_OK);
  image.rgb.resize(size);
  EXPECT_EQ(size, static_cast<uLongf>(image.width) * image.height * 3);
  return image;
}

TEST(KittyEncoder, PayloadIsTheScreenScaledExactly) {
  const Screen chart = test::sample_chart(SAMPLE_FONT_PATH);
  const Screen colours = test::every_colour_screen();
  struct Case {
    const char* what;
    const Screen& screen;
    int scale;
  };
  const Case cases[] = {{"sample chart", chart, 1},
                        {"sample chart", chart, 3},
                        {"every colour", colours, 1},
                        {"every colour", colours, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " at scale " + std::to_string(c.scale));
    std::map<std::string, std::string> keys;
    test::RgbImage image = decode(encode_kitty(c.screen, c.scale), keys);
    ASSERT_FALSE(image.empty());
    EXPECT_EQ(keys["a"], "T");  // transmit and show
    EXPECT_EQ(keys["f"], "24");
    EXPECT_EQ(keys["o"], "z");
    EXPECT_EQ(keys["q"], "2");  // no replies for the shell to find
    EXPECT_EQ(keys["C"], "1");  // the cursor stays, so nothing scrolls
    EXPECT_EQ(keys["i"], std::to_string(kitty_image_id));
    EXPECT_EQ(image.width, 320 * c.scale);
    EXPECT_EQ(image.height, 200 * c.scale);
    ASSERT_EQ(image.rgb.size(), test::scaled_screen(c.screen, c.scale).rgb.size());
    test::ScreenMatch m = test::compare_screen(image, 0, 0, c.screen, c.scale, 0);
    EXPECT_EQ(m.mismatches, 0) << test::describe(m);
  }
}

TEST(KittyEncoder, PixelsAreThePinnedLevels) {
  std::map<std::string, std::string> keys;
  test::RgbImage image = decode(encode_kitty(test::every_colour_screen(), 1), keys);
  ASSERT_FALSE(image.empty());
  for (const test::PinnedColour& c : test::pinned_colours()) {
    const test::Spot at = test::every_colour_spot(c.entry);
    EXPECT_EQ(image.at(at.x, at.y), c.rgb) << int{c.entry};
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

TEST(KittyEncoder, SampleChartAtScaleThreeFitsIn16KB) {
  EXPECT_LE(encode_kitty(test::sample_chart(SAMPLE_FONT_PATH), 3).size(), 16u * 1024);
}

}  // namespace
}  // namespace kvt
