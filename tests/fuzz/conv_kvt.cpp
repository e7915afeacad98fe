// Any bytes as a KVT font (the signature put in front where they lack it),
// and the same bytes as a raw font of a shape their first bytes choose: a
// font read back from what it writes is the same font.
#include "conv_fuzz_common.h"
#include "font_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> bytes(data, data + size);
  if (!kvt::has_signature(bytes))
    bytes.insert(bytes.begin(), kvt::signature.begin(), kvt::signature.end());
  kvt::conv::SourceFont font;
  if (!kvt::conv::read_kvt(bytes, font)) {
    kvt::conv::fuzz::convert_every_way(font);
    // Its own glyphs written as KVT are its header and glyph data exactly.
    kvt::conv::ChosenFont chosen;
    if (kvt::conv::choose_glyphs(font, {}, chosen)) __builtin_trap();
    const auto out = kvt::conv::kvt_bytes(chosen.font);
    // (The reserved bytes 8 to 15 are written as zeros.)
    if (out.size() > bytes.size() || !std::equal(out.begin(), out.begin() + 8, bytes.begin()) ||
        !std::equal(out.begin() + 16, out.end(), bytes.begin() + 16))
      __builtin_trap();
  }
  if (size >= 3) {
    const kvt::conv::RawShape shape{1u + data[0] % 40, 1u + data[1] % 40, data[2], std::nullopt};
    kvt::conv::SourceFont raw;
    if (!kvt::conv::read_raw(std::vector<std::uint8_t>(data + 3, data + size), shape, raw))
      kvt::conv::fuzz::convert_every_way(raw);
  }
  return 0;
}
