// Any bytes as a BDF font: a message with a line number, or a font whose
// glyphs draw inside their cell or say they cannot, and that converts
// every way.
#include "conv_fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kvt::conv::SourceFont font;
  const kvt::conv::FontError e =
      kvt::conv::read_bdf(std::vector<std::uint8_t>(data, data + size), font);
  if (e) {
    if (e.where != kvt::conv::FontError::Where::line &&
        e.where != kvt::conv::FontError::Where::nowhere)
      __builtin_trap();
    return 0;
  }
  kvt::conv::fuzz::convert_every_way(font);
  return 0;
}
