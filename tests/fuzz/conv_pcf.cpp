// Any bytes as a PCF font: a message with a byte offset (or none), or a
// font whose glyphs draw inside their cell or say they cannot, and that
// converts every way.
#include "conv_fuzz_common.h"
#include "pcf_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kvt::conv::SourceFont font;
  const kvt::conv::FontError e =
      kvt::conv::read_pcf(std::vector<std::uint8_t>(data, data + size), font);
  if (e) {
    if (e.where == kvt::conv::FontError::Where::line) __builtin_trap();
    if (e.where == kvt::conv::FontError::Where::byte && e.at > size) __builtin_trap();
    return 0;
  }
  if (font.glyph_count != font.boxed.size() || font.width == 0 || font.height == 0)
    __builtin_trap();
  kvt::conv::fuzz::convert_every_way(font);
  return 0;
}
