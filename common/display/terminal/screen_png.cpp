#include "display/terminal/screen_png.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "display/terminal/deflate.h"
#include "display/vga_palette.h"

namespace kvt {
namespace {

// A scanline must lie within a copy's reach: at 8 bits a pixel, the filter
// byte and 320 scale pixels.
static_assert(Screen::width * max_png_scale + 1 <= deflate_max_distance);

// ---- Checksums: CRC-32 of each PNG chunk, Adler-32 of the zlib stream.

constexpr std::array<std::uint32_t, 256> make_crc_table() {
  std::array<std::uint32_t, 256> t{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[n] = c;
  }
  return t;
}
constexpr std::array<std::uint32_t, 256> crc_table = make_crc_table();

std::uint32_t crc32(const char* p, std::size_t n) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < n; ++i)
    crc = crc_table[(crc ^ static_cast<std::uint8_t>(p[i])) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

// The two sums of Adler-32, so that the sums of a repeated row join those
// before it without the row being read again.
struct Adler {
  static constexpr std::uint32_t mod = 65521;
  std::uint32_t a = 1, b = 0;

  void add(const std::uint8_t* p, std::size_t n) {
    while (n > 0) {
      // 5552 bytes at most between reductions keep b within 32 bits.
      const std::size_t chunk = std::min<std::size_t>(n, 5552);
      for (std::size_t i = 0; i < chunk; ++i) {
        a += p[i];
        b += a;
      }
      a %= mod;
      b %= mod;
      p += chunk;
      n -= chunk;
    }
  }
  // Appends bytes whose own sums are `tail`, n of them: each running sum of
  // theirs now starts from a - 1 more.
  void append(const Adler& tail, std::uint64_t n) {
    b = static_cast<std::uint32_t>((b + n % mod * ((a + mod - 1) % mod) + tail.b) % mod);
    a = (a + tail.a + mod - 1) % mod;
  }
  std::uint32_t value() const { return b << 16 | a; }
};

// ---- The image.

void put_u32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

void put_chunk(std::string& png, const char* type, const std::string& data) {
  put_u32(png, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = png.size();
  png.append(type, 4);
  png += data;
  put_u32(png, crc32(png.data() + start, png.size() - start));
}

// The screen's rows as the filtered scanlines of the image, compressed:
// every scanline begins with filter 0 (none), and each screen row makes
// `scale` equal scanlines of `scale` equal pixels each.
class Scanlines {
 public:
  Scanlines(const Screen& screen, int scale, unsigned depth,
            const std::array<std::uint8_t, 256>& index)
      : screen_(screen),
        scale_(static_cast<std::size_t>(scale)),
        depth_(depth),
        index_(index),
        line_(Screen::width * scale_ * depth / 8 + 1),
        prev_(line_),
        cur_(line_) {
    // Each colour's index repeated to fill 32 bits.
    for (unsigned v = 0; v < 256; ++v) {
      std::uint32_t r = 0;
      for (unsigned k = 0; k < 32; k += depth) r = r << depth | (v & ((1u << depth) - 1));
      repeated_[v] = r;
    }
  }

  // Appends the zlib stream of the image to out.
  void compress(std::string& out) {
    out += "\x78\x01";  // deflate, 32 KiB window, no dictionary
    Deflater deflate(out);
    Adler sums;
    bool have_prev = false;
    Adler line_sums;
    bool zeros = false;
    for (std::size_t y = 0; y < Screen::height; ++y) {
      const std::uint8_t* row = &screen_.bytes[y * Screen::width];
      const bool same = have_prev && std::memcmp(row, row - Screen::width, Screen::width) == 0;
      std::size_t copies = scale_;  // scanlines still to write
      if (!same) {
        make_line(row);
        line_sums = Adler{};
        line_sums.add(cur_.data(), line_);
        zeros = std::all_of(cur_.begin(), cur_.end(), [](std::uint8_t b) { return b == 0; });
        if (!zeros || !have_prev || prev_.back() != 0) {
          write_line(deflate, have_prev);
          --copies;
        }
        std::swap(prev_, cur_);
      }
      // The rest repeats the scanline just written: a run of zeros where
      // the line is all zeros (the cheapest copy), else one line back.
      if (copies > 0) deflate.copy(zeros ? 1 : line_, copies * line_);
      for (std::size_t k = 0; k < scale_; ++k) sums.append(line_sums, line_);
      have_prev = true;
    }
    deflate.finish();
    put_u32(out, sums.value());
  }

 private:
  // cur_ = filter 0 and the row's pixels, each index repeated scale times,
  // packed from the most significant bit.
  void make_line(const std::uint8_t* row) {
    std::uint8_t* out = cur_.data();
    *out++ = 0;
    if (depth_ == 8) {
      for (std::size_t x = 0; x < Screen::width; ++x, out += scale_)
        std::memset(out, index_[row[x]], scale_);
      return;
    }
    std::uint64_t pending = 0;
    unsigned filled = 0;
    const std::size_t pixel_bits = scale_ * depth_;
    for (std::size_t x = 0; x < Screen::width; ++x) {
      const std::uint32_t bits = repeated_[index_[row[x]]];
      for (std::size_t left = pixel_bits; left > 0;) {
        const unsigned take = static_cast<unsigned>(std::min<std::size_t>(left, 32));
        pending = pending << take | bits >> (32 - take);
        filled += take;
        left -= take;
        while (filled >= 8) {
          filled -= 8;
          *out++ = static_cast<std::uint8_t>(pending >> filled);
        }
      }
    }
  }

  // cur_ as literals and copies: a run of the byte before, or the bytes of
  // the scanline above (prev_, which the stream holds just before).
  void write_line(Deflater& deflate, bool have_prev) const {
    const std::vector<std::uint8_t>& line = cur_;
    const std::vector<std::uint8_t>* above = have_prev ? &prev_ : nullptr;
    const int before_line = have_prev ? prev_.back() : -1;
    const std::size_t n = line.size();
    for (std::size_t p = 0; p < n;) {
      std::size_t run = 0;
      const int before = p > 0 ? line[p - 1] : before_line;
      if (before >= 0)
        while (p + run < n && line[p + run] == before) ++run;
      std::size_t up = 0;
      if (above != nullptr)
        while (p + up < n && line[p + up] == (*above)[p + up]) ++up;
      if (run >= 3 && run >= up) {
        deflate.copy(1, run);
        p += run;
      } else if (up >= 4) {
        deflate.copy(n, up);
        p += up;
      } else {
        deflate.literal(line[p]);
        ++p;
      }
    }
  }

  const Screen& screen_;
  const std::size_t scale_;
  const unsigned depth_;
  const std::array<std::uint8_t, 256>& index_;
  const std::size_t line_;  // bytes of one scanline, its filter byte included
  std::vector<std::uint8_t> prev_, cur_;
  std::array<std::uint32_t, 256> repeated_{};
};

}  // namespace

std::string encode_png(const Screen& screen, int scale) {
  scale = std::clamp(scale, 1, max_png_scale);
  const std::array<bool, 256> used = screen.colours_used();
  std::array<std::uint8_t, 256> index{};
  std::string palette;
  const auto& vga = vga_palette();
  for (unsigned c = 0; c < 256; ++c) {
    if (!used[c]) continue;
    index[c] = static_cast<std::uint8_t>(palette.size() / 3);
    palette += static_cast<char>(vga[c].r);
    palette += static_cast<char>(vga[c].g);
    palette += static_cast<char>(vga[c].b);
  }
  const std::size_t colours = palette.size() / 3;
  const unsigned depth = colours <= 2 ? 1 : colours <= 4 ? 2 : colours <= 16 ? 4 : 8;

  std::string png = "\x89PNG\r\n\x1a\n";
  std::string header;
  put_u32(header, static_cast<std::uint32_t>(Screen::width * static_cast<std::size_t>(scale)));
  put_u32(header, static_cast<std::uint32_t>(Screen::height * static_cast<std::size_t>(scale)));
  header += static_cast<char>(depth);
  header += std::string("\x03\x00\x00\x00", 4);  // indexed colour, deflate, filters 0, no interlace
  put_chunk(png, "IHDR", header);
  put_chunk(png, "PLTE", palette);
  std::string data;
  Scanlines(screen, scale, depth, index).compress(data);
  put_chunk(png, "IDAT", data);
  put_chunk(png, "IEND", "");
  return png;
}

}  // namespace kvt
