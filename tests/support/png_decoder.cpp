/*
 * Decodes an indexed-colour PNG strictly, so that a malformed file shows up as an error text. The
 * chunks are walked first, each checked by its CRC, gathering the header, the palette and the
 * compressed data. That data is then inflated in one go and its rows are unfiltered from top to
 * bottom, each relying on the one above. Last, the largest index found is held against the
 * palette. Callers should look at error first, since the other fields may be partly filled after a
 * failure.
 */
#include "support/png_decoder.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

namespace kvt::test {
namespace {

// Big-endian, as PNG stores its numbers. Each char goes through unsigned char first, or a byte of
// 0x80 and up could be sign-extended and spoil the higher bits.
std::uint32_t u32(std::string_view s, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(s[at])) << 24 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 1])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 2])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 3]));
}

// Picks whichever of left, above and upper left is nearest to a + b - c. Ties go to a, then b, and
// that order matters, as the encoder made the same choice. For a = 10, b = 20, c = 10 the estimate
// is 20, so b is taken.
int paeth(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

void fail(IndexedPng& png, std::string why) { png.error = std::move(why); }

// zlib's inflater, made once: each stream inflates into memory that holds
// it whole, so it needs no window of its own either.
class Inflater {
 public:
  Inflater() { ready_ = inflateInit(&z_) == Z_OK; }
  ~Inflater() {
    if (ready_) inflateEnd(&z_);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // The whole zlib stream in into out; the bytes written, or -1 with the
  // reason in error where the stream is damaged or does not end there.
  long inflate_all(const std::string& in, std::vector<std::uint8_t>& out, std::string& error) {
    // The reset makes the inflater ready for a new stream whatever state the last one left it in,
    // a failed one included.
    if (!ready_ || inflateReset(&z_) != Z_OK) {
      error = "inflate: no inflater";
      return -1;
    }
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z_.avail_in = static_cast<uInt>(in.size());
    z_.next_out = out.data();
    z_.avail_out = static_cast<uInt>(out.size());
    // With Z_FINISH the whole stream must fit in out, so out has to be sized by the caller;
    // anything but Z_STREAM_END is an error.
    const int z = inflate(&z_, Z_FINISH);
    // All of the input must be the stream: nothing after its end.
    if (z != Z_STREAM_END || z_.avail_in != 0) {
      // A stream that ended well but has bytes after it is reported as a data error.
      error = "inflate: " + std::to_string(z == Z_STREAM_END ? Z_DATA_ERROR : z);
      return -1;
    }
    return static_cast<long>(out.size() - z_.avail_out);
  }

 private:
  z_stream z_{};
  bool ready_ = false;
};

}  // namespace

IndexedPng decode_indexed_png(std::string_view file, bool unpack) {
  IndexedPng png;
  decode_indexed_png(file, png, unpack);
  return png;
}

// Fills a png that the caller may use again: the fields are reset first, while the vectors and
// strings can keep their memory from one image to the next.
void decode_indexed_png(std::string_view file, IndexedPng& png, bool unpack) {
  png.width = png.height = png.depth = 0;
  png.palette.clear();
  png.row_bytes = 0;
  png.scanlines.clear();
  png.pixels.clear();
  png.error.clear();
  png.stream.clear();
  // The explicit length of 8 keeps the comparison to exactly the signature's bytes.
  if (file.substr(0, 8) != std::string_view("\x89PNG\r\n\x1a\n", 8))
    return fail(png, "no signature");
  std::string& data = png.stream;
  bool header = false, end = false;
  int colour_type = -1;
  for (std::size_t at = 8; !end;) {
    // Each chunk has 12 bytes besides its body: length, type and CRC, 4 each.
    if (at + 12 > file.size()) return fail(png, "a chunk runs past the end");
    const std::size_t length = u32(file, at);
    // Compared by subtraction, which cannot go below zero after the check above, so a huge length
    // cannot overflow a sum.
    if (length > file.size() - at - 12) return fail(png, "a chunk runs past the end");
    const std::string_view type = file.substr(at + 4, 4), body = file.substr(at + 8, length);
    // The CRC covers the type and the body but not the length field, hence the start at + 4 and
    // the 4 extra bytes.
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(file.data() + at + 4),
                            static_cast<uInt>(length + 4));
    if (crc != u32(file, at + 8 + length)) return fail(png, "bad CRC in " + std::string(type));
    at += 12 + length;
    if (type == "IHDR") {
      if (length != 13) return fail(png, "IHDR of " + std::to_string(length) + " bytes");
      png.width = static_cast<int>(u32(body, 0));
      png.height = static_cast<int>(u32(body, 4));
      png.depth = static_cast<unsigned char>(body[8]);
      colour_type = static_cast<unsigned char>(body[9]);
      if (body[10] != 0 || body[11] != 0 || body[12] != 0)
        return fail(png, "compression, filter method or interlace not 0");
      header = true;
    } else if (type == "PLTE") {
      for (std::size_t i = 0; i + 2 < body.size(); i += 3)
        png.palette.push_back({static_cast<std::uint8_t>(body[i]),
                               static_cast<std::uint8_t>(body[i + 1]),
                               static_cast<std::uint8_t>(body[i + 2])});
      if (body.size() % 3 != 0 || png.palette.empty() || png.palette.size() > 256)
        return fail(png, "a palette of " + std::to_string(body.size()) + " bytes");
    } else if (type == "IDAT") {
      // One zlib stream may be split over several IDAT chunks at any byte, so the parts are joined
      // before inflating.
      data += body;
    } else if (type == "IEND") {
      end = true;
      if (at != file.size()) return fail(png, "bytes after IEND");
    } else if ((static_cast<unsigned char>(type[0]) & 0x20) == 0) {
      // A capital first letter (bit 0x20 clear) marks a chunk that a decoder must understand.
      // Others, such as tEXt, are skipped once their CRC has matched.
      return fail(png, "unknown critical chunk " + std::string(type));
    }
  }
  if (!header || colour_type != 3) return fail(png, "not an indexed-colour image");
  if (png.depth != 1 && png.depth != 2 && png.depth != 4 && png.depth != 8)
    return fail(png, "depth " + std::to_string(png.depth));
  // A width or height of 2^31 or more turns negative in the cast to int and is refused here as
  // well.
  if (png.width <= 0 || png.height <= 0) return fail(png, "an empty image");

  // Bits rounded up to whole bytes: 10 pixels at depth 2 are 20 bits, so 3 bytes. In the inflated
  // data each row has one more byte in front, its filter type.
  const std::size_t row = (static_cast<std::size_t>(png.width) * png.depth + 7) / 8;
  const std::size_t size = (row + 1) * static_cast<std::size_t>(png.height);
  std::vector<std::uint8_t>& raw = png.inflated;
  raw.resize(size + 1);  // one more: a longer stream shows
  // Kept between calls, one for each thread, because a z_stream holds the state of the stream
  // being worked on.
  thread_local Inflater inflater;
  std::string why;
  const long got = inflater.inflate_all(data, raw, why);
  if (got < 0) return fail(png, why);
  if (static_cast<std::size_t>(got) != size)
    return fail(png, "scanlines of " + std::to_string(got) + " bytes, not " + std::to_string(size));

  png.row_bytes = row;
  png.scanlines.resize(row * static_cast<std::size_t>(png.height));
  if (unpack)
    png.pixels.resize(static_cast<std::size_t>(png.width) * static_cast<std::size_t>(png.height));
  const unsigned per_byte = 8 / static_cast<unsigned>(png.depth), mask = (1u << png.depth) - 1;
  unsigned largest = 0;
  // Looking up whole bytes saves taking each pixel apart for the palette check: at depth 4 the
  // byte 3A holds 3 and 10, so its entry is 10.
  std::array<std::uint8_t, 256> largest_in{};  // the largest index a byte holds
  for (unsigned b = 0; b < 256; ++b)
    for (unsigned k = 0; k < per_byte; ++k)
      largest_in[b] = std::max<std::uint8_t>(
          largest_in[b], static_cast<std::uint8_t>(b >> (k * png.depth) & mask));
  for (std::size_t y = 0; y < static_cast<std::size_t>(png.height); ++y) {
    const unsigned char* in = &raw[y * (row + 1)];
    unsigned char* cur = &png.scanlines[y * row];
    // Points into scanlines, not raw: filters predict from the row above after it has been
    // unfiltered. The first row has none and uses zeros.
    const unsigned char* prev = y > 0 ? cur - row : nullptr;
    const int filter = in[0];
    if (filter > 4) return fail(png, "filter " + std::to_string(filter));
    if (filter == 0) std::memcpy(cur, in + 1, row);
    for (std::size_t i = 0; i < row && filter != 0; ++i) {
      // Filters work on whole bytes; a pixel of 8 bits or less is one byte back.
      const int a = i >= 1 ? cur[i - 1] : 0, b = prev ? prev[i] : 0,
                c = i >= 1 && prev ? prev[i - 1] : 0;
      const int pred = filter == 0   ? 0
                       : filter == 1 ? a
                       : filter == 2 ? b
                       : filter == 3 ? (a + b) / 2
                                     : paeth(a, b, c);
      // The sum is cut to a byte, as the filters work modulo 256.
      cur[i] = static_cast<unsigned char>(in[1 + i] + pred);
    }
    // Every index, unpacked or not, must lie within the palette (the bits
    // past the last pixel of a row are not pixels).
    const std::size_t whole = static_cast<std::size_t>(png.width) / per_byte;
    for (std::size_t i = 0; i < whole; ++i)
      largest = std::max<unsigned>(largest, largest_in[cur[i]]);
    // The pixels of a last, partly used byte, leftmost in the high bits. At width 10 and depth 2,
    // whole is 2, and pixels 8 and 9 are read from the third byte with shifts of 6 and 4.
    for (std::size_t x = whole * per_byte; x < static_cast<std::size_t>(png.width); ++x)
      largest =
          std::max(largest, (cur[x / per_byte] >> (8 - png.depth * (1 + x % per_byte))) & mask);
    if (!unpack) continue;
    for (std::size_t x = 0; x < static_cast<std::size_t>(png.width); ++x) {
      const unsigned shift = 8 - static_cast<unsigned>(png.depth) * (1 + x % per_byte);
      png.pixels[y * static_cast<std::size_t>(png.width) + x] =
          static_cast<std::uint8_t>((cur[x / per_byte] >> shift) & mask);
    }
  }
  // Also refuses a file with no PLTE chunk, since then the palette's size is 0.
  if (largest >= png.palette.size()) return fail(png, "an index past the palette");
}

}  // namespace kvt::test
