/*
 * Builds font files byte by byte and decodes them to pixels, so that a converter's input and
 * output can be checked independently. The builders fill glyphs from pattern_byte and append a
 * character table if one is given. The decoders check the header and that the glyph data fits,
 * then turn each glyph into Pixels through pixels_of_rows; for PSF, gzip data is unpacked first
 * and the table is read last, since it follows the glyphs.
 */
#include "font_files.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>

namespace kvt::test {
namespace {

// Reads four bytes, lowest first, without a bounds check: the caller must know that at + 3 is
// inside b. The top byte is widened to unsigned before its shift, since a shift by 24 as int could
// reach the sign bit.
std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16) |
         static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// Lowest byte first, the reverse of le32: 0x864AB572 is written as 72 B5 4A 86.
void put_le32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// UTF-8 in one to four bytes by the size of u: U+2500 becomes E2 94 80.
void put_utf8(std::vector<std::uint8_t>& b, char32_t u) {
  if (u < 0x80) {
    b.push_back(static_cast<std::uint8_t>(u));
  } else if (u < 0x800) {
    b.push_back(static_cast<std::uint8_t>(0xC0 | u >> 6));
    b.push_back(static_cast<std::uint8_t>(0x80 | (u & 0x3F)));
  } else if (u < 0x10000) {
    b.push_back(static_cast<std::uint8_t>(0xE0 | u >> 12));
    b.push_back(static_cast<std::uint8_t>(0x80 | ((u >> 6) & 0x3F)));
    b.push_back(static_cast<std::uint8_t>(0x80 | (u & 0x3F)));
  } else {
    b.push_back(static_cast<std::uint8_t>(0xF0 | u >> 18));
    b.push_back(static_cast<std::uint8_t>(0x80 | ((u >> 12) & 0x3F)));
    b.push_back(static_cast<std::uint8_t>(0x80 | ((u >> 6) & 0x3F)));
    b.push_back(static_cast<std::uint8_t>(0x80 | (u & 0x3F)));
  }
}

// The table's entries as PSF2 writes them, or nothing where a byte is
// missing: the characters up to the first FE or FF of each glyph's entry.
bool read_utf8_table(const std::vector<std::uint8_t>& b, std::size_t at, int count, DecodedPsf& f) {
  for (int g = 0; g < count; ++g) {
    // Reset for each glyph: once FE is seen, the rest of that entry is stepped over without being
    // mapped, up to its FF.
    bool sequence = false;
    while (true) {
      if (at >= b.size()) return false;
      std::uint8_t c = b[at];
      if (c == 0xFF) {
        ++at;
        break;
      }
      if (c == 0xFE) {
        sequence = true;
        ++at;
        continue;
      }
      // The lead byte gives the length. FE and FF had to be handled above, or they would be taken
      // here for the start of a four-byte character.
      int len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      if (at + static_cast<std::size_t>(len) > b.size()) return false;
      char32_t u = len == 1 ? c : len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
      for (int k = 1; k < len; ++k) u = u << 6 | (b[at + static_cast<std::size_t>(k)] & 0x3F);
      at += static_cast<std::size_t>(len);
      // emplace leaves an existing key alone, so a character listed by several glyphs stays with
      // the lowest one.
      if (!sequence) f.glyph_of.emplace(u, g);
    }
  }
  return true;
}

// The PSF1 form of the table: 16-bit units, low byte first, with FFFF ending a glyph's entry and
// FFFE starting its sequences. Returns false if the data ends before every glyph has had its FFFF.
bool read_ucs2_table(const std::vector<std::uint8_t>& b, std::size_t at, int count, DecodedPsf& f) {
  for (int g = 0; g < count; ++g) {
    bool sequence = false;
    while (true) {
      if (at + 2 > b.size()) return false;
      char32_t u = static_cast<char32_t>(b[at] | b[at + 1] << 8);
      at += 2;
      if (u == 0xFFFF) break;
      if (u == 0xFFFE)
        sequence = true;
      else if (!sequence)
        f.glyph_of.emplace(u, g);
    }
  }
  return true;
}

}  // namespace

bool Pixels::blank() const {
  return std::all_of(on.begin(), on.end(), [](std::uint8_t p) { return p == 0; });
}

std::string Pixels::art() const {
  std::string s;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) s += at(x, y) ? '#' : '.';
    s += '\n';
  }
  return s;
}

Pixels pixels_of_rows(const std::uint8_t* rows, int width, int height) {
  Pixels p{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width * height))};
  // Rows are padded to whole bytes: at width 12 a row takes 2 bytes, and pixel 9 is bit 6 of the
  // second one.
  const int row_bytes = (width + 7) / 8;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      p.on[p.index(x, y)] = (rows[y * row_bytes + x / 8] >> (7 - x % 8)) & 1;
  return p;
}

// Takes the bytes by value because gzip data is replaced by its unpacked form before the header is
// looked at. Damaged gzip data makes gunzip_bytes throw instead of giving nullopt.
std::optional<DecodedPsf> decode_psf(std::vector<std::uint8_t> b) {
  if (b.size() >= 2 && b[0] == 0x1F && b[1] == 0x8B) b = gunzip_bytes(b);
  DecodedPsf f;
  std::size_t data = 0, glyph = 0;
  int count = 0;
  bool ucs2 = false;
  if (b.size() >= 4 && b[0] == 0x36 && b[1] == 0x04) {
    f.version = 1;
    f.width = 8;
    f.height = b[3];
    // Bit 0 of the mode byte chooses 512 glyphs over 256; either of the next two bits means that a
    // table follows.
    count = (b[2] & 1) ? 512 : 256;
    f.has_table = (b[2] & 6) != 0;
    data = 4;
    // PSF1 glyphs are 8 pixels wide, one byte a row, so the height is also the glyph's size in
    // bytes.
    glyph = static_cast<std::size_t>(f.height);
    ucs2 = true;
  } else if (b.size() >= 32 && le32(b, 0) == 0x864AB572u) {
    f.version = 2;
    data = le32(b, 8);
    f.has_table = (le32(b, 12) & 1) != 0;
    count = static_cast<int>(le32(b, 16));
    glyph = le32(b, 20);
    f.height = static_cast<int>(le32(b, 24));
    f.width = static_cast<int>(le32(b, 28));
    // The header states the glyph size as well as the dimensions; they must agree, since
    // pixels_of_rows works out the row length from the width alone.
    if (glyph != static_cast<std::size_t>((f.width + 7) / 8) * static_cast<std::size_t>(f.height))
      return std::nullopt;
  } else {
    return std::nullopt;
  }
  if (data + glyph * static_cast<std::size_t>(count) > b.size()) return std::nullopt;
  for (int g = 0; g < count; ++g)
    f.glyphs.push_back(
        pixels_of_rows(b.data() + data + glyph * static_cast<std::size_t>(g), f.width, f.height));
  const std::size_t table = data + glyph * static_cast<std::size_t>(count);
  if (f.has_table &&
      !(ucs2 ? read_ucs2_table(b, table, count, f) : read_utf8_table(b, table, count, f)))
    return std::nullopt;
  return f;
}

std::optional<Pixels> DecodedKvt::glyph_of(int code) const {
  // Codes wrap past 255 to 0. With first 240 and count 32, code 5 gives (5 - 240 + 256) % 256 =
  // 21, the glyph at index 21, while code 100 gives 116 and has none.
  const int i = (code - first + 256) % 256;
  if (i >= count) return std::nullopt;
  return glyphs[static_cast<std::size_t>(i)];
}

std::optional<DecodedKvt> decode_kvt(const std::vector<std::uint8_t>& b) {
  if (b.size() < 16 || b[0] != 'K' || b[1] != 'V' || b[2] != 'T' || b[3] != 0) return std::nullopt;
  DecodedKvt k;
  k.width = b[4];
  k.height = b[5];
  // The count is a single byte, so 0 stands for 256.
  k.count = b[6] == 0 ? 256 : b[6];
  k.first = b[7];
  const std::size_t glyph =
      static_cast<std::size_t>((k.width + 7) / 8) * static_cast<std::size_t>(k.height);
  // Only a file too short for its glyphs is refused; bytes after them are allowed.
  if (b.size() < 16 + glyph * static_cast<std::size_t>(k.count)) return std::nullopt;
  for (int g = 0; g < k.count; ++g)
    k.glyphs.push_back(
        pixels_of_rows(b.data() + 16 + glyph * static_cast<std::size_t>(g), k.width, k.height));
  return k;
}

std::uint8_t pattern_byte(unsigned glyph, unsigned row, unsigned byte) {
  // The product alone repeats every 256 glyphs once cut to a byte; the XOR tells those apart. In
  // row 0, byte 0, glyph 0 gives 1 and glyph 256 gives 1 ^ 32 = 33.
  return static_cast<std::uint8_t>((glyph * 131 + row * 29 + byte * 7 + 1) ^ (glyph >> 3));
}

// The header can say only 256 or 512 glyphs, so count should be one of these: any value but 512 is
// marked as 256.
std::vector<std::uint8_t> make_psf1(int height, int count,
                                    const std::vector<std::vector<char32_t>>* table) {
  std::vector<std::uint8_t> b = {
      0x36, 0x04, static_cast<std::uint8_t>((count == 512 ? 1 : 0) | (table ? 2 : 0)),
      static_cast<std::uint8_t>(height)};
  for (int g = 0; g < count; ++g)
    for (int r = 0; r < height; ++r)
      b.push_back(pattern_byte(static_cast<unsigned>(g), static_cast<unsigned>(r), 0));
  if (table) {
    for (int g = 0; g < count; ++g) {
      // A table shorter than count is allowed: the remaining glyphs get an empty entry, just the
      // terminator, which the reader still expects for each glyph.
      if (static_cast<std::size_t>(g) < table->size())
        for (char32_t u : (*table)[static_cast<std::size_t>(g)]) {
          b.push_back(static_cast<std::uint8_t>(u));
          b.push_back(static_cast<std::uint8_t>(u >> 8));
        }
      b.push_back(0xFF);
      b.push_back(0xFF);
    }
  }
  return b;
}

std::vector<std::uint8_t> make_psf2(int width, int height, int count,
                                    const std::vector<std::vector<char32_t>>* table) {
  const int row_bytes = (width + 7) / 8;
  std::vector<std::uint8_t> b;
  put_le32(b, 0x864AB572u);
  put_le32(b, 0);
  // The header's own size, which is where decode_psf looks for the first glyph.
  put_le32(b, 32);
  put_le32(b, table ? 1 : 0);
  put_le32(b, static_cast<std::uint32_t>(count));
  put_le32(b, static_cast<std::uint32_t>(row_bytes * height));
  put_le32(b, static_cast<std::uint32_t>(height));
  put_le32(b, static_cast<std::uint32_t>(width));
  // Keeps the pixels inside the width in a row's last byte: for width 12, 0xFF00 >> 4 cut to a
  // byte is F0. A multiple of 8 needs its own case, as a shift by 0 would leave 00.
  const auto last_mask = static_cast<std::uint8_t>(width % 8 == 0 ? 0xFF : 0xFF00u >> (width % 8));
  for (int g = 0; g < count; ++g)
    for (int r = 0; r < height; ++r)
      for (int k = 0; k < row_bytes; ++k) {
        std::uint8_t v = pattern_byte(static_cast<unsigned>(g), static_cast<unsigned>(r),
                                      static_cast<unsigned>(k));
        b.push_back(k == row_bytes - 1 ? v & last_mask : v);
      }
  if (table) {
    for (int g = 0; g < count; ++g) {
      if (static_cast<std::size_t>(g) < table->size())
        for (char32_t u : (*table)[static_cast<std::size_t>(g)]) {
          // The sequence marker is a single FE byte in PSF2, not the UTF-8 form of U+FFFE.
          if (u == 0xFFFE)
            b.push_back(0xFE);
          else
            put_utf8(b, u);
        }
      b.push_back(0xFF);
    }
  }
  return b;
}

std::vector<std::uint8_t> gzip_bytes(const std::vector<std::uint8_t>& bytes) {
  z_stream z{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own.
  if (deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  // Sized for the worst case, so that one deflate call with Z_FINISH can complete the stream.
  std::vector<std::uint8_t> out(deflateBound(&z, bytes.size()) + 32);
  z.next_in = const_cast<Bytef*>(bytes.data());
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::vector<std::uint8_t> gunzip_bytes(const std::vector<std::uint8_t>& bytes) {
  z_stream z{};
  if (inflateInit2(&z, 15 + 16) != Z_OK) throw std::runtime_error("inflateInit2");
  std::vector<std::uint8_t> out;
  std::vector<std::uint8_t> chunk(1 << 16);
  z.next_in = const_cast<Bytef*>(bytes.data());
  z.avail_in = static_cast<uInt>(bytes.size());
  int rc = Z_OK;
  // Z_OK means there is more to do. Input that ends early makes inflate return an error once it
  // can go no further, so the loop ends and the check below throws.
  while (rc == Z_OK) {
    z.next_out = chunk.data();
    z.avail_out = static_cast<uInt>(chunk.size());
    rc = inflate(&z, Z_NO_FLUSH);
    // avail_out is what was left unused, so only the part of the chunk written in this round is
    // taken.
    out.insert(out.end(), chunk.begin(), chunk.end() - z.avail_out);
  }
  inflateEnd(&z);
  if (rc != Z_STREAM_END) throw std::runtime_error("gunzip: damaged data");
  return out;
}

}  // namespace kvt::test
