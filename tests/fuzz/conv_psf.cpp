// Any bytes as a PSF1 or PSF2 font (the magic put in front where they lack
// it): the reader fails with a message or gives a font that converts every
// way, never reading outside the bytes.
#include "conv_fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> bytes(data, data + size);
  if (!kvt::conv::is_psf1(bytes) && !kvt::conv::is_psf2(bytes)) {
    // The first byte picks the kind, the rest follows the magic.
    const bool two = size > 0 && (data[0] & 1) != 0;
    bytes = two ? std::vector<std::uint8_t>{0x72, 0xB5, 0x4A, 0x86}
                : std::vector<std::uint8_t>{0x36, 0x04};
    if (size > 0) bytes.insert(bytes.end(), data + 1, data + size);
  }
  kvt::conv::SourceFont font;
  if (!kvt::conv::read_psf(std::move(bytes), font)) kvt::conv::fuzz::convert_every_way(font);
  return 0;
}
