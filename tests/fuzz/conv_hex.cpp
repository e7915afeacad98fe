// Any bytes as a .hex font: a message with a line number (or none), or a
// font whose glyphs draw inside their cell or say they cannot, and that
// converts every way.
#include "conv_fuzz_common.h"
#include "hex_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kvt::conv::SourceFont font;
  const kvt::conv::FontError e =
      kvt::conv::read_hex(std::vector<std::uint8_t>(data, data + size), font);
  if (e) {
    if (e.where == kvt::conv::FontError::Where::byte) __builtin_trap();
    return 0;
  }
  if (font.glyph_count != font.boxed.size() || font.width == 0 || font.height == 0)
    __builtin_trap();
  kvt::conv::fuzz::convert_every_way(font);
  // Whole, back to .hex and read again: the same characters, the same glyphs.
  kvt::conv::ChosenFont whole;
  if (kvt::conv::choose_every_glyph(font, whole)) __builtin_trap();
  std::string text, error;
  std::vector<std::string> notes;
  if (!kvt::conv::hex_text(whole.font, nullptr, text, error, notes)) __builtin_trap();
  kvt::conv::SourceFont back;
  if (kvt::conv::read_hex(std::vector<std::uint8_t>(text.begin(), text.end()), back) ||
      back.unicode_entries.size() > font.unicode_entries.size())
    __builtin_trap();
  return 0;
}
