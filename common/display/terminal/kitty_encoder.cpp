#include "display/terminal/kitty_encoder.h"

#include <zlib.h>

#include <algorithm>
#include <vector>

#include "display/vga_palette.h"

namespace kvt {
namespace {

constexpr std::size_t chunk_bytes = 4096;  // of base64, the protocol's limit

std::string base64(const std::vector<unsigned char>& data) {
  static constexpr char digits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < data.size(); i += 3) {
    const unsigned v = data[i] << 16 | data[i + 1] << 8 | data[i + 2];
    out += digits[v >> 18];
    out += digits[v >> 12 & 63];
    out += digits[v >> 6 & 63];
    out += digits[v & 63];
  }
  if (i < data.size()) {
    const unsigned v = data[i] << 16 | (i + 1 < data.size() ? data[i + 1] << 8 : 0);
    out += digits[v >> 18];
    out += digits[v >> 12 & 63];
    out += i + 1 < data.size() ? digits[v >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

// The scaled RGB rows, compressed as one zlib stream. Each row is fed to
// zlib as often as it is repeated, so the whole image is never in memory.
std::vector<unsigned char> compressed_pixels(const Screen& screen, int scale) {
  const auto& palette = vga_palette();
  const std::size_t row_size = Screen::width * static_cast<std::size_t>(scale) * 3;
  std::vector<unsigned char> row(row_size);
  std::vector<unsigned char> out;

  // Run-length matches only: a sixth of the time of the default search for
  // about twice the bytes (the sample chart at scale 3: 4 ms, 10.6 KB).
  z_stream z{};
  if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 15, 9, Z_RLE) != Z_OK) return out;
  unsigned char buf[16384];
  auto feed = [&](int flush) {
    do {
      z.next_out = buf;
      z.avail_out = sizeof buf;
      deflate(&z, flush);
      out.insert(out.end(), buf, buf + (sizeof buf - z.avail_out));
    } while (z.avail_out == 0);
  };
  for (std::size_t y = 0; y < Screen::height; ++y) {
    unsigned char* p = row.data();
    for (std::size_t x = 0; x < Screen::width; ++x) {
      const Rgb& c = palette[screen.pixel(x, y)];
      for (int k = 0; k < scale; ++k) {
        *p++ = c.r;
        *p++ = c.g;
        *p++ = c.b;
      }
    }
    for (int k = 0; k < scale; ++k) {
      z.next_in = row.data();
      z.avail_in = static_cast<uInt>(row_size);
      feed(Z_NO_FLUSH);
    }
  }
  feed(Z_FINISH);
  deflateEnd(&z);
  return out;
}

}  // namespace

std::string encode_kitty(const Screen& screen, int scale) {
  scale = std::max(scale, 1);
  const std::string payload = base64(compressed_pixels(screen, scale));
  std::string out;
  if (payload.empty()) return out;  // zlib had no memory
  out.reserve(payload.size() + payload.size() / chunk_bytes * 16 + 96);
  for (std::size_t at = 0; at < payload.size() || at == 0; at += chunk_bytes) {
    const bool last = at + chunk_bytes >= payload.size();
    out += "\x1b_G";
    if (at == 0) {
      out += "a=T,f=24,o=z,s=" + std::to_string(Screen::width * scale) +
             ",v=" + std::to_string(Screen::height * scale) +
             ",i=" + std::to_string(kitty_image_id) + ",C=1,";
    }
    out += last ? "q=2,m=0;" : "q=2,m=1;";
    out.append(payload, at, chunk_bytes);
    out += "\x1b\\";
  }
  return out;
}

std::string kitty_delete_sequence() {
  return "\x1b_Ga=d,d=I,i=" + std::to_string(kitty_image_id) + ",q=2\x1b\\";
}

}  // namespace kvt
