#include "gzip_data.h"

#include <zlib.h>

#include <algorithm>
#include <string>

namespace kvt::conv {
namespace {

// The zlib stream, ended however the unpacking ends.
class Inflater {
 public:
  Inflater() {
    // 15 + 16: a gzip header and trailer around the deflate data.
    ok_ = inflateInit2(&z_, 15 + 16) == Z_OK;
  }
  ~Inflater() {
    if (ok_) inflateEnd(&z_);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
  bool ok() const { return ok_; }
  z_stream& z() { return z_; }

 private:
  z_stream z_{};
  bool ok_ = false;
};

std::string mib(std::size_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

// Unpacks data straight into out, which grows as it fills (up to one
// byte past the limit, which is the fault); made counts what it holds.
FontError unpack(z_stream& z, std::span<const std::uint8_t> data, std::size_t limit,
                 std::vector<std::uint8_t>& out, std::size_t& made) {
  // zlib counts in 32-bit unsigned; feed and fill at most this much at a time.
  constexpr std::size_t step = std::size_t{1} << 30;
  std::size_t in_at = 0;
  std::size_t member_start = 0;
  for (;;) {
    if (z.avail_in == 0 && in_at < data.size()) {
      const std::size_t n = std::min(step, data.size() - in_at);
      z.next_in = const_cast<Bytef*>(data.data() + in_at);  // zlib does not write to its input
      z.avail_in = static_cast<uInt>(n);
      in_at += n;
    }
    if (made == out.size()) out.resize(std::min(out.size() * 2, limit + 1));
    const std::size_t space = std::min(out.size() - made, step);
    z.next_out = out.data() + made;
    z.avail_out = static_cast<uInt>(space);
    const int rc = inflate(&z, Z_NO_FLUSH);
    made += space - z.avail_out;
    if (made > limit)
      return FontError::plain("it unpacks to more than " + mib(limit) +
                              ", more than any font holds");
    const std::size_t consumed = in_at - z.avail_in;
    if (rc == Z_STREAM_END) {
      if (consumed == data.size()) return {};
      // Another member may follow; anything else is not gzip's.
      if (!is_gzip(data.subspan(consumed)))
        return FontError::at_byte(consumed, "bytes follow the compressed data that are not gzip's");
      member_start = consumed;
      if (inflateReset(&z) != Z_OK) return FontError::plain("zlib could not go on unpacking");
      continue;
    }
    if (rc == Z_BUF_ERROR && z.avail_in == 0 && in_at == data.size())
      return FontError::at_byte(data.size(),
                                "the compressed data ends early (the file is cut short)");
    // zlib stops right after the byte that it found wrong.
    if (rc != Z_OK && rc != Z_BUF_ERROR)
      return FontError::at_byte(consumed > member_start ? consumed - 1 : member_start,
                                std::string("the compressed data is damaged (zlib: ") +
                                    (z.msg != nullptr ? z.msg : "error") + ")");
  }
}

}  // namespace

bool is_gzip(std::span<const std::uint8_t> data) {
  return data.size() >= 2 && data[0] == 0x1F && data[1] == 0x8B;
}

FontError gunzip(std::span<const std::uint8_t> data, std::size_t limit,
                 std::vector<std::uint8_t>& out) {
  out.clear();
  Inflater inflater;
  if (!inflater.ok()) return FontError::plain("zlib could not start unpacking");
  // At first as large as the last member's trailer says it unpacks to
  // (modulo 2^32), within the limit.
  std::size_t room = 0;
  if (data.size() >= 4)
    for (std::size_t k = 0; k < 4; ++k) room |= std::size_t{data[data.size() - 4 + k]} << (8 * k);
  out.resize(std::min(std::max(room, std::size_t{1} << 12), limit + 1));
  std::size_t made = 0;
  FontError e = unpack(inflater.z(), data, limit, out, made);
  if (e)
    out.clear();
  else
    out.resize(made);
  return e;
}

}  // namespace kvt::conv
