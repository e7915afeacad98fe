/*
 * Reads and writes fonts whose glyphs lie one after another as packed rows, either behind a KVT
 * header or bare with the shape given by the caller. Both readers first check the file's size
 * against the glyphs expected, then number the glyphs and hand over the whole buffer, described by
 * a start offset and strides instead of being unpacked. Bytes left after the expected glyphs are
 * noted, not refused. The writers put out the glyph bytes as the font holds them.
 */
#include "kvt_raw_files.h"

#include <algorithm>
#include <string>

#include "font_format.h"

namespace kvt::conv {
namespace {

// Glyph i is code first + i, wrapping after 255.
void number_glyphs(SourceFont& out, unsigned first, unsigned count) {
  // With first 250 and count 10, glyphs 0 to 5 get codes 250 to 255 and glyphs 6 to 9 get codes 0
  // to 3.
  for (unsigned i = 0; i < count; ++i)
    out.by_code[(first + i) % 256] = static_cast<std::int32_t>(i);
  out.own_first = first;
  out.own_count = count;
}

std::string bytes_text(std::size_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

}  // namespace

FontError read_kvt(std::vector<std::uint8_t> file, SourceFont& out) {
  if (file.size() < header_size)
    return FontError::at_byte(file.size(), "the file ends inside the 16-byte KVT header");
  const FontHeader h = read_header(file);
  if (h.width == 0) return FontError::at_byte(4, "the header gives the glyphs width 0");
  if (h.height == 0) return FontError::at_byte(5, "the header gives the glyphs height 0");
  const std::size_t length = glyph_data_length(h);
  // Cannot wrap below zero, as files shorter than the header were turned away above.
  const std::size_t have = file.size() - header_size;
  if (have < length)
    return FontError::at_byte(file.size(),
                              "the glyph data ends early: the header calls for " +
                                  std::to_string(glyph_count(h.char_count)) + " glyphs of " +
                                  std::to_string(h.width) + "x" + std::to_string(h.height) + " (" +
                                  bytes_text(length) + "), the file has " + bytes_text(have));
  out.kind = "KVT";
  out.width = h.width;
  out.height = h.height;
  out.glyph_count = glyph_count(h.char_count);
  out.keeps_padding = true;
  number_glyphs(out, h.first_char, glyph_count(h.char_count));
  if (have > length)
    out.notes.push_back(bytes_text(have - length) + " after the glyph data are not converted");
  // The buffer keeps its header, so the glyphs start after it.
  out.first_glyph = header_size;
  out.row_stride = row_bytes(h.width);
  out.glyph_stride = glyph_bytes(h);
  // Moved last, since the sizes and header fields above are taken from the file while it still
  // holds its bytes.
  out.bits = std::move(file);
  return {};
}

FontError read_raw(std::vector<std::uint8_t> file, const RawShape& shape, SourceFont& out) {
  // Rows are rounded up to whole bytes: a width of 9 gives (9 + 7) / 8 = 2.
  const std::size_t row = (shape.width + 7) / 8;
  const std::size_t glyph = row * shape.height;
  const std::string size_text = std::to_string(shape.width) + "x" + std::to_string(shape.height) +
                                " (" + bytes_text(glyph) + ")";
  // The shape must have a width and height above zero, or this divides by zero.
  const std::size_t whole = file.size() / glyph;
  unsigned count = 0;
  if (shape.count) {
    count = *shape.count;
    if (whole < count)
      return FontError::at_byte(file.size(), "the file ends early: " + std::to_string(count) +
                                                 " glyphs of " + size_text + " take " +
                                                 bytes_text(count * glyph) + ", it has " +
                                                 bytes_text(file.size()));
    if (file.size() > count * glyph)
      out.notes.push_back(bytes_text(file.size() - count * glyph) + " after the " +
                          std::to_string(count) + " glyphs are not converted");
  } else {
    if (file.empty()) return FontError::plain("the file is empty");
    // Without a count the size must come out even: 100 bytes of 8x16 glyphs leave 100 % 16 = 4
    // over and are refused.
    if (file.size() % glyph != 0)
      return FontError::plain(bytes_text(file.size()) + " are not a whole number of glyphs of " +
                              size_text + "; give --count to convert fewer");
    if (whole > 256)
      return FontError::plain(
          "it holds " + std::to_string(whole) + " glyphs of " + size_text +
          ", more than the 256 a KVT font holds; give --count to convert fewer");
    // Between 1 and 256 here: the file is not empty, holds whole glyphs only, and larger numbers
    // were refused.
    count = static_cast<unsigned>(whole);
  }
  out.kind = "raw";
  out.width = shape.width;
  out.height = shape.height;
  out.glyph_count = count;
  out.keeps_padding = true;
  number_glyphs(out, shape.first, count);
  out.first_glyph = 0;
  out.row_stride = row;
  out.glyph_stride = glyph;
  out.bits = std::move(file);
  return {};
}

std::vector<std::uint8_t> kvt_bytes(const BitmapFont& font) {
  FontHeader h;
  h.width = font.width;
  h.height = font.height;
  h.char_count = static_cast<std::uint8_t>(font.count);  // 256 is 0
  h.first_char = font.first_char;
  const auto header = header_bytes(h);
  std::vector<std::uint8_t> out(header.size() + font.glyphs.size());
  std::copy(header.begin(), header.end(), out.begin());
  std::copy(font.glyphs.begin(), font.glyphs.end(),
            out.begin() + static_cast<std::ptrdiff_t>(header.size()));
  return out;
}

// Nothing but glyph bytes, so size and first code are lost; read_raw needs them given again in its
// shape.
std::vector<std::uint8_t> raw_bytes(const BitmapFont& font) { return font.glyphs; }

}  // namespace kvt::conv
