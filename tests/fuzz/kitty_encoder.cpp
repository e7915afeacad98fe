// Any screen at scale 1 (2 one time in four) as kitty's APC strings, read back as kitty
// does: the strings joined (each at most 4096 bytes of payload, m=1 until
// the last, which says m=0), base64 undone, the PNG file read by the tests'
// own reader on zlib's inflater: the screen's colours, pixel for pixel.
#include "display/terminal/kitty_encoder.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "display/vga_palette.h"
#include "fuzz_screen.h"
#include "support/png_decoder.h"

namespace {

KVT_FUZZ_UNTRACED int base64_digit(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  return c == '+' ? 62 : c == '/' ? 63 : -1;
}

// The payload of the strings, base64 undone, into out; traps on any
// framing fault.
KVT_FUZZ_UNTRACED void unframe(std::string_view s, std::string& out) {
  static std::string payload;
  payload.clear();
  bool last = false;
  for (std::size_t at = 0; at < s.size();) {
    if (last || s.substr(at, 3) != "\x1b_G") __builtin_trap();
    const std::size_t semi = s.find(';', at), end = s.find("\x1b\\", at);
    if (semi == std::string_view::npos || end == std::string_view::npos || semi > end)
      __builtin_trap();
    const std::string_view keys = s.substr(at + 3, semi - at - 3);
    const std::string_view chunk = s.substr(semi + 1, end - semi - 1);
    if (chunk.size() > 4096) __builtin_trap();
    const bool first = at == 0;
    if (first
            ? keys != "a=T,f=100,i=4937300,C=1,q=2,m=1" && keys != "a=T,f=100,i=4937300,C=1,q=2,m=0"
            : keys != "q=2,m=1" && keys != "q=2,m=0")
      __builtin_trap();
    last = keys.back() == '0';
    if (!last && chunk.size() != 4096) __builtin_trap();
    payload += chunk;
    at = end + 2;
  }
  if (!last || payload.size() % 4 != 0) __builtin_trap();
  out.resize(payload.size() / 4 * 3);
  char* to = out.data();
  for (std::size_t i = 0; i < payload.size(); i += 4) {
    int d[4];
    for (int k = 0; k < 4; ++k) d[k] = base64_digit(payload[i + k]);
    const bool end = i + 4 == payload.size();
    const int pad = end && payload[i + 3] == '=' ? payload[i + 2] == '=' ? 2 : 1 : 0;
    for (int k = 0; k < 4 - pad; ++k)
      if (d[k] < 0) __builtin_trap();
    const unsigned v = static_cast<unsigned>(d[0]) << 18 | static_cast<unsigned>(d[1]) << 12 |
                       (pad < 2 ? static_cast<unsigned>(d[2]) << 6 : 0) |
                       (pad < 1 ? static_cast<unsigned>(d[3]) : 0);
    *to++ = static_cast<char>(v >> 16);
    if (pad < 2) *to++ = static_cast<char>(v >> 8 & 0xFF);
    if (pad < 1) *to++ = static_cast<char>(v & 0xFF);
  }
  out.resize(static_cast<std::size_t>(to - out.data()));
}

// The image holds the screen's colours in palette order, at the least
// depth that holds them, and each scanline is its screen row scaled
// (compared packed, as the file holds it; a row like the one above is
// compared with the scanline made for that one). Through pointers: the
// containers' own operator[] is a call of its own here, with the coverage
// hooks of the code under test.
KVT_FUZZ_UNTRACED bool shows(const kvt::test::IndexedPng& png, const kvt::Screen& screen,
                             int scale) {
  if (!png.error.empty() || png.width != 320 * scale || png.height != 200 * scale) return false;
  const std::uint8_t* pixels = screen.bytes.data();
  bool used[256] = {};
  for (std::size_t y = 0; y < 200; ++y) {
    const std::uint8_t* row = pixels + y * 320;
    if (y > 0 && kvt::fuzz::same(row, row - 320, 320)) continue;
    for (std::size_t x = 0; x < 320; ++x) used[row[x]] = true;
  }
  unsigned rank[256] = {};
  std::size_t colours = 0;
  for (unsigned v = 0; v < 256; ++v) {
    if (!used[v]) continue;
    if (colours >= png.palette.size() || png.palette.data()[colours] != kvt::vga_palette()[v])
      return false;
    rank[v] = static_cast<unsigned>(colours++);
  }
  const int depth = colours <= 2 ? 1 : colours <= 4 ? 2 : colours <= 16 ? 4 : 8;
  if (colours != png.palette.size() || png.depth != depth) return false;
  const std::size_t s = static_cast<std::size_t>(scale), bytes = png.row_bytes;
  static std::vector<std::uint8_t> line;
  line.resize(bytes);
  std::uint8_t* want = line.data();
  const std::uint8_t* scanlines = png.scanlines.data();
  for (std::size_t y = 0; y < 200; ++y) {
    const std::uint8_t* row = pixels + y * 320;
    if (y == 0 || !kvt::fuzz::same(row, row - 320, 320)) {
      std::memset(want, 0, bytes);
      for (std::size_t x = 0; x < 320 * s; ++x) {
        const std::size_t bit = x * static_cast<std::size_t>(depth);
        want[bit / 8] = static_cast<std::uint8_t>(
            want[bit / 8] | rank[row[x / s]] << (8 - static_cast<std::size_t>(depth) - bit % 8));
      }
    }
    for (std::size_t k = 0; k < s; ++k)
      if (!kvt::fuzz::same(scanlines + (y * s + k) * bytes, want, bytes)) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static kvt::Screen screen;
  kvt::fuzz::draw_screen(data, size, screen);
  const int scale = kvt::fuzz::image_scale(data, size);
  static std::string file;
  unframe(kvt::encode_kitty(screen, scale), file);
  static kvt::test::IndexedPng png;
  kvt::test::decode_indexed_png(file, png, false);
  if (!shows(png, screen, scale)) __builtin_trap();
  return 0;
}
