/*
 * Reads PSF1 and PSF2 fonts into a SourceFont and writes a BitmapFont as a PSF2 font. On the way
 * in, the magic picks the reader, which checks the header and the glyph data's length before it
 * touches the Unicode table, and moves the file's bytes into the SourceFont last, leaving the
 * glyphs packed where they lie. On the way out, psf2_bytes picks one of three layouts, all built
 * from the same header and glyph writers. A failed read can leave the SourceFont partly filled, so
 * it must not be used after an error.
 */
#include "psf_file.h"

#include <algorithm>
#include <string>

#include "utf8.h"

namespace kvt::conv {
namespace {

constexpr std::uint8_t psf1_magic[] = {0x36, 0x04};
constexpr std::uint8_t psf2_magic[] = {0x72, 0xB5, 0x4A, 0x86};
// The mode bits read_psf1 accepts. Either of the other two, the table bit or the sequences bit,
// means that a table follows the glyphs.
constexpr std::uint8_t psf1_512 = 0x01;
constexpr std::uint8_t psf1_table = 0x02;
constexpr std::uint8_t psf1_sequences = 0x04;
constexpr std::uint32_t psf2_table = 0x01;
constexpr std::size_t psf2_header_size = 32;

// The caller must have checked that four bytes lie at this offset. Each byte is widened before its
// shift, so that a top byte of 0x80 or more does not land in the sign bit of an int.
std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// Low byte first whatever the host's byte order: 512 goes out as 00 02 00 00.
void put_le32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A PSF font's codes are its glyphs' places. With 512 glyphs, by_code gets 0 to 255, own_count is
// 256 and the other 256 are counted as beyond any code.
void number_glyphs(SourceFont& out) {
  const std::size_t reached = std::min<std::size_t>(out.glyph_count, 256);
  for (std::size_t g = 0; g < reached; ++g) out.by_code[g] = static_cast<std::int32_t>(g);
  out.own_first = 0;
  out.own_count = static_cast<unsigned>(reached);
  out.beyond_own_codes = out.glyph_count - reached;
}

std::string glyph_entry(std::size_t g, std::size_t n) {
  return "the Unicode table ends inside the entry of glyph " + std::to_string(g) + " of " +
         std::to_string(n);
}

// The table has no length of its own: the walk stops after one entry for each glyph, and bytes
// left after the last entry are not looked at.
FontError read_psf1_table(std::span<const std::uint8_t> file, std::size_t at, SourceFont& out) {
  for (std::size_t g = 0; g < out.glyph_count; ++g) {
    bool sequence = false;
    for (;;) {
      // A single odd byte at the end fails here too, as every value takes two.
      if (at + 2 > file.size())
        return FontError::at_byte(file.size(), glyph_entry(g, out.glyph_count));
      const char32_t u = static_cast<char32_t>(file[at] | file[at + 1] << 8);
      at += 2;
      if (u == 0xFFFF) break;
      if (u == 0xFFFE) {
        // The flag stays set until the entry's FFFF, so the values after it are stepped over but
        // not stored: 41 00, FE FF, 65 00, 01 03, FF FF gives the glyph U+0041 alone.
        sequence = true;
      } else if (!sequence) {
        out.unicode_entries.push_back({u, static_cast<std::uint32_t>(g)});
      }
    }
  }
  return {};
}

FontError read_psf2_table(std::span<const std::uint8_t> file, std::size_t at, SourceFont& out) {
  for (std::size_t g = 0; g < out.glyph_count; ++g) {
    bool sequence = false;
    for (;;) {
      if (at >= file.size())
        return FontError::at_byte(file.size(), glyph_entry(g, out.glyph_count));
      const std::uint8_t b = file[at];
      // The bytes FF and FE occur nowhere in UTF-8, so testing for them before decoding cannot
      // mistake part of a character for a mark.
      if (b == 0xFF) {
        ++at;
        break;
      }
      if (b == 0xFE) {
        sequence = true;
        ++at;
        continue;
      }
      // Characters of a sequence are decoded as well, though not kept: their length is needed to
      // step on, and bad UTF-8 is refused there too.
      const auto c = decode_utf8(file.subspan(at));
      if (!c)
        return FontError::at_byte(
            at, "the Unicode table's entry of glyph " + std::to_string(g) + " is not UTF-8");
      if (!sequence) out.unicode_entries.push_back({c->value, static_cast<std::uint32_t>(g)});
      at += c->length;
    }
  }
  return {};
}

// The file comes by reference so that its bytes can be moved into out.bits once everything has
// passed.
FontError read_psf1(std::vector<std::uint8_t>& file, SourceFont& out) {
  if (file.size() < 4)
    return FontError::at_byte(file.size(), "the file ends inside the 4-byte PSF1 header");
  const std::uint8_t mode = file[2];
  if ((mode & ~(psf1_512 | psf1_table | psf1_sequences)) != 0)
    return FontError::at_byte(2, "the PSF1 mode has bits no PSF1 font sets");
  if (file[3] == 0) return FontError::at_byte(3, "the PSF1 header gives the glyphs height 0");
  out.kind = "PSF1";
  out.width = 8;
  out.height = file[3];
  out.glyph_count = (mode & psf1_512) != 0 ? 512 : 256;
  // For 256 glyphs of height 16 this is 4096 bytes, so a table starts at byte 4100.
  const std::size_t length = out.glyph_count * out.height;
  if (file.size() - 4 < length)
    return FontError::at_byte(file.size(),
                              "the glyph data ends early: " + std::to_string(out.glyph_count) +
                                  " glyphs of 8x" + std::to_string(out.height) + " take " +
                                  std::to_string(length) + " bytes");
  if ((mode & (psf1_table | psf1_sequences)) != 0) {
    out.has_table = true;
    // This has to come before the move below, as the table is read from the file's own bytes.
    if (FontError e = read_psf1_table(file, 4 + length, out)) return e;
  }
  number_glyphs(out);
  out.first_glyph = 4;
  out.row_stride = 1;
  out.glyph_stride = out.height;
  out.bits = std::move(file);
  return {};
}

FontError read_psf2(std::vector<std::uint8_t>& file, SourceFont& out) {
  if (file.size() < psf2_header_size)
    return FontError::at_byte(file.size(), "the file ends inside the 32-byte PSF2 header");
  const std::uint32_t version = le32(file, 4), header = le32(file, 8), flags = le32(file, 12),
                      count = le32(file, 16), glyph = le32(file, 20), height = le32(file, 24),
                      width = le32(file, 28);
  if (version != 0)
    return FontError::at_byte(
        4, "PSF2 version " + std::to_string(version) + "; only version 0 is known");
  // A header longer than 32 bytes is accepted, and its extra bytes are skipped because the glyphs
  // are taken from the header size on.
  if (header < psf2_header_size || header > file.size())
    return FontError::at_byte(8, "the PSF2 header size " + std::to_string(header) +
                                     " is not between 32 and the file's size");
  if (count == 0) return FontError::at_byte(16, "the PSF2 header gives the font no glyphs");
  if (width == 0 || height == 0)
    return FontError::at_byte(
        width == 0 ? 28 : 24,
        "the PSF2 header gives the glyphs " + std::string(width == 0 ? "width" : "height") + " 0");
  // In 64 bits, since a width near the top of 32 bits would wrap when 7 is added. A glyph of 12x24
  // has rows of 2 bytes and takes 48.
  const std::uint64_t row = (std::uint64_t{width} + 7) / 8;
  // Width and height are at least 1 by now, so a glyph size that passes is not 0 and can be
  // divided by below.
  if (row * height != glyph)
    return FontError::at_byte(20, "the PSF2 header gives " + std::to_string(glyph) +
                                      " bytes a glyph, but glyphs of " + std::to_string(width) +
                                      "x" + std::to_string(height) + " take " +
                                      std::to_string(row * height));
  // Dividing avoids a product of count and glyph size that could overflow. Once this passes, all
  // the glyphs, and so the table's start, lie within the file.
  if ((file.size() - header) / glyph < count)
    return FontError::at_byte(file.size(), "the glyph data ends early: the header calls for " +
                                               std::to_string(count) + " glyphs of " +
                                               std::to_string(glyph) + " bytes");
  out.kind = "PSF2";
  out.width = width;
  out.height = height;
  out.glyph_count = count;
  // Other flag bits are ignored, not refused.
  if ((flags & psf2_table) != 0) {
    out.has_table = true;
    if (FontError e = read_psf2_table(file, header + std::size_t{count} * glyph, out)) return e;
  }
  number_glyphs(out);
  out.first_glyph = header;
  out.row_stride = static_cast<std::size_t>(row);
  out.glyph_stride = glyph;
  out.bits = std::move(file);
  return {};
}

}  // namespace

// The size is tested first, because std::equal reads as many bytes as the magic has without
// knowing where the file ends.
bool is_psf1(std::span<const std::uint8_t> file) {
  return file.size() >= 2 && std::equal(std::begin(psf1_magic), std::end(psf1_magic), file.begin());
}

bool is_psf2(std::span<const std::uint8_t> file) {
  return file.size() >= 4 && std::equal(std::begin(psf2_magic), std::end(psf2_magic), file.begin());
}

// Whatever lacks the PSF2 magic goes to read_psf1, which does not test for its own, so the caller
// should have recognised the file first.
FontError read_psf(std::vector<std::uint8_t> file, SourceFont& out) {
  return is_psf2(file) ? read_psf2(file, out) : read_psf1(file, out);
}

namespace {

// A PSF2 header for count glyphs of the font, with a table or without.
std::vector<std::uint8_t> psf2_header(const BitmapFont& font, bool table, std::uint32_t count) {
  // Four bytes of magic and seven fields of four make the 32 bytes that the writers count on when
  // they place glyphs. Height comes before width, as read_psf2 expects.
  std::vector<std::uint8_t> out(std::begin(psf2_magic), std::end(psf2_magic));
  put_le32(out, 0);
  put_le32(out, psf2_header_size);
  put_le32(out, table ? psf2_table : 0);
  put_le32(out, count);
  put_le32(out, static_cast<std::uint32_t>(font.glyph_bytes()));
  put_le32(out, font.height);
  put_le32(out, font.width);
  return out;
}

// Glyph g written at dst, the bits right of the width (padding in a PSF
// font) cleared.
void put_glyph(const BitmapFont& font, unsigned g, std::uint8_t* dst) {
  const auto src = font.glyph(g);
  std::copy(src.begin(), src.end(), dst);
  const std::uint8_t mask = width_mask(font.width);
  for (std::size_t y = 0; y < font.height; ++y)
    dst[y * font.row_bytes() + font.row_bytes() - 1] &= mask;
}

// A font that keeps every glyph with its characters: each in its place,
// its characters its table's entry.
std::vector<std::uint8_t> psf2_every_glyph(const BitmapFont& font) {
  std::vector<std::uint8_t> out = psf2_header(font, font.by_characters(), font.count);
  // Four table bytes a glyph is only an estimate to save reallocations; the vector still grows
  // past it.
  out.reserve(psf2_header_size + font.glyphs.size() + std::size_t{font.count} * 4);
  const std::size_t glyph = font.glyph_bytes();
  for (unsigned g = 0; g < font.count; ++g) {
    // Kept as an offset, since the resize may move the storage; the pointer is taken only
    // afterwards.
    const std::size_t at = out.size();
    out.resize(at + glyph);
    put_glyph(font, g, out.data() + at);
  }
  if (font.by_characters()) {
    for (unsigned g = 0; g < font.count; ++g) {
      for (char32_t u : font.characters[g]) append_utf8(out, u);
      // Written even for a glyph without characters, because a reader finds a glyph's entry by
      // counting these end marks.
      out.push_back(0xFF);
    }
  }
  return out;
}

// An X font's glyphs in a set of its own: without a table, a PSF2 font's
// places are its codes, so each glyph goes to the place of each of its
// codes 0 to 255 (write_psf2 refuses a font with others), the first glyph
// of a code winning.
std::vector<std::uint8_t> psf2_at_own_codes(const BitmapFont& font) {
  const std::size_t glyph = font.glyph_bytes();
  std::vector<std::uint8_t> out = psf2_header(font, false, 256);
  out.resize(psf2_header_size + 256 * glyph, 0);
  std::vector<bool> placed(256, false);
  for (unsigned g = 0; g < font.count; ++g)
    for (std::uint32_t c : font.own_codes[g]) {
      // The range test also guards the index into placed and the write below.
      if (c > 255 || placed[c]) continue;
      placed[c] = true;
      // A glyph with codes 65 and 97 is copied to both places. At 16 bytes a glyph, code 65 starts
      // at 32 + 65 * 16 = 1072.
      put_glyph(font, g, out.data() + psf2_header_size + c * glyph);
    }
  return out;
}

}  // namespace

// The two kinds of X font are dealt with first and ignore the code page. What remains is a font
// whose glyphs each have one code, written at that code among 256 places.
std::vector<std::uint8_t> psf2_bytes(const BitmapFont& font, const CodePage* code_page) {
  if (font.by_characters()) return psf2_every_glyph(font);
  if (font.by_own_codes()) return psf2_at_own_codes(font);
  const std::size_t glyph = font.glyph_bytes();
  std::vector<std::uint8_t> out = psf2_header(font, code_page != nullptr, 256);
  out.resize(psf2_header_size + 256 * glyph, 0);
  std::vector<bool> at_place(256, false);
  for (unsigned i = 0; i < font.count; ++i) {
    const std::uint8_t code = font.code(i);
    // The bits are copied either way; this only records whether the source had the glyph, which
    // decides whether its entry gets a character.
    at_place[code] = font.present[i];
    put_glyph(font, i, out.data() + psf2_header_size + code * glyph);
  }
  if (code_page != nullptr) {
    // This goes by place and not by the font's index, as the table's entries must follow the order
    // of the glyphs in the file.
    for (unsigned c = 0; c < 256; ++c) {
      if (at_place[c] && code_page->unicode[c] != no_character)
        append_utf8(out, code_page->unicode[c]);
      out.push_back(0xFF);
    }
  }
  return out;
}

// Both limits are inclusive and tested apart: 512 glyphs pass, while 1024 glyphs of 64 bytes make
// at least 65568 bytes and get both lines.
std::vector<std::string> psf2_limits(std::size_t count, std::size_t size) {
  constexpr std::size_t console_glyphs = 512;
  constexpr std::size_t kbd_bytes = 65536;
  std::vector<std::string> limits;
  if (count > console_glyphs)
    limits.push_back(
        "the Linux console shows at most 512 glyphs of a font, and this PSF2 font has " +
        std::to_string(count) + " (--charset cp437 or another writes 256)");
  if (size > kbd_bytes)
    limits.push_back("the PSF2 font is " + std::to_string(size) +
                     " bytes, and kbd's tools (setfont, psfgettable) read at most 65536");
  return limits;
}

}  // namespace kvt::conv
