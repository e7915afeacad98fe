/*
 * Feeds tokens to a Deflater and checks that zlib gets back the bytes they stand for. Script sends
 * each literal or copy to the Deflater and applies it to a plain string as well, so the expected
 * output never depends on the compressor. Every case starts with a new Script, and finish() has to
 * run before the compressed string is handed to inflate_raw.
 */
#include "display/terminal/deflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace kvt {
namespace {

// Tells a Deflater what to write and keeps the bytes it stands for.
struct Script {
  // Must stay declared before deflate: members are initialised in this order, and deflate is given
  // this string.
  std::string compressed;
  Deflater deflate{compressed};
  std::string bytes;

  void literal(std::uint8_t b) {
    deflate.literal(b);
    bytes += static_cast<char>(b);
  }
  // Appends byte by byte so that a copy may overlap its own output: after 1, 2, a copy of distance
  // 2 and total 3 adds 1, 2, 1. The distance must be from 1 to the bytes written so far.
  void copy(std::size_t distance, std::size_t total) {
    deflate.copy(distance, total);
    for (std::size_t i = 0; i < total; ++i) bytes += bytes[bytes.size() - distance];
  }
};

// zlib's inflater on the raw stream; the bytes must end with the stream.
std::string inflate_raw(const std::string& in, std::string& error) {
  z_stream z{};
  // Negative window bits mean a raw stream, without zlib header or checksum, and a window of 2^15
  // bytes.
  if (inflateInit2(&z, -15) != Z_OK) return error = "inflateInit2", "";
  std::string out;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  int r = Z_OK;
  while (r == Z_OK) {
    char buf[65536];
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    r = inflate(&z, Z_NO_FLUSH);
    out.append(buf, sizeof buf - z.avail_out);
  }
  if (r != Z_STREAM_END) error = "inflate: " + std::to_string(r) + (z.msg ? z.msg : "");
  if (z.avail_in != 0) error = std::to_string(z.avail_in) + " bytes after the stream";
  inflateEnd(&z);
  return out;
}

// Xorshift: the state must not be zero, or it stays zero. Fixed seeds give the same tokens on
// every run.
std::uint32_t next(std::uint32_t& x) {
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return x;
}

TEST(Deflate, ZlibInflatesWhatItWasTold) {
  struct Case {
    const char* what;
    std::function<void(Script&)> write;
  };
  const Case cases[] = {
      {"nothing", [](Script&) {}},
      {"one literal", [](Script& s) { s.literal(7); }},
      {"every byte value",
       [](Script& s) {
         for (int i = 0; i < 3 * 256; ++i) s.literal(static_cast<std::uint8_t>(i * 101));
       }},
      {"copies of every length around the longest one",
       [](Script& s) {
         s.literal(1);
         s.literal(2);
         // A deflate match is 3 to 258 bytes long, so 259, 260 and 517 cannot be full matches plus
         // the rest: 1 or 2 bytes would be left over.
         for (std::size_t total : {3u, 4u, 10u, 257u, 258u, 259u, 260u, 261u, 516u, 517u, 1000u})
           s.copy(2, total);
       }},
      {"every distance code, out to the window's end",
       [](Script& s) {
         std::uint32_t x = 1;
         // More than 32,768 bytes, so that the largest distance below still points at written
         // data.
         for (int i = 0; i < 40000; ++i) s.literal(static_cast<std::uint8_t>(next(x)));
         for (std::size_t d : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 12u, 13u, 100u, 1024u, 1025u,
                               4097u, 24576u, 24577u, 32767u, 32768u})
           s.copy(d, 3 + d % 11);
       }},
      {"literals so skewed that a plain Huffman code is too deep",
       [](Script& s) {
         // Symbol k as often as 2, 3, 6, 10, 17, ... (each the two before
         // and one more), spread out, all in one block beside its end
         // symbol: the optimal code is 17 bits deep, deflate allows 15.
         std::vector<std::uint8_t> sorted;
         // b steps first, and a then recovers the old b from it: from 2, 3 comes b = 6 and a = 6 -
         // 2 - 1 = 3.
         for (std::uint32_t k = 0, a = 2, b = 3; k < 17; ++k, b = a + b + 1, a = b - a - 1)
           sorted.insert(sorted.end(), a, static_cast<std::uint8_t>(k));
         // n is 15,106, which has no factor in common with 40503, so each element is written
         // exactly once and the counts hold.
         for (std::size_t i = 0, n = sorted.size(); i < n; ++i) s.literal(sorted[i * 40503 % n]);
       }},
      {"many blocks of mixed tokens",
       [](Script& s) {
         std::uint32_t x = 2463534242u;
         for (int i = 0; i < 100000; ++i) {
           const std::uint32_t r = next(x);
           // Copies reach back up to 300 bytes, so only literals are written until that many
           // exist.
           if (r % 3 != 0 || s.bytes.size() < 300)
             s.literal(static_cast<std::uint8_t>(r >> 8 & 15));
           else
             s.copy(1 + (r >> 8) % 300, 3 + (r >> 20) % 600);
         }
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Script s;
    c.write(s);
    s.deflate.finish();
    std::string error;
    const std::string out = inflate_raw(s.compressed, error);
    EXPECT_EQ(error, "");
    EXPECT_TRUE(out == s.bytes) << out.size() << " bytes back of " << s.bytes.size();
  }
}

}  // namespace
}  // namespace kvt
