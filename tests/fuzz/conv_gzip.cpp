// Any bytes as gzip-compressed input (the gzip magic put in front where
// they lack it): unpacked within the limit or refused with the byte where
// the fault lies, and whatever they unpack to read as a font or refused.
#include "conv_fuzz_common.h"
#include "gzip_data.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> bytes(data, data + size);
  if (!kvt::conv::is_gzip(bytes)) bytes.insert(bytes.begin(), {0x1F, 0x8B});
  constexpr std::size_t limit = 1 << 20;
  std::vector<std::uint8_t> out;
  const kvt::conv::FontError e = kvt::conv::gunzip(bytes, limit, out);
  if (out.size() > limit) __builtin_trap();
  if (e) {
    if (e.where == kvt::conv::FontError::Where::byte && e.at > bytes.size()) __builtin_trap();
    return 0;
  }
  // Unpacked once: gzip inside gzip is no font (and would unpack without this limit).
  if (kvt::conv::is_gzip(out)) return 0;
  kvt::conv::SourceFont font;
  if (!kvt::conv::read_font(out, std::nullopt, font)) kvt::conv::fuzz::convert_every_way(font);
  return 0;
}
