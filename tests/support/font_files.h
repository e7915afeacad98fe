// Fonts of the formats kvtconv reads and writes, made and read back the
// tests' own way, apart from the tools' code (it includes none of it), so
// that the converter is judged by a reader it does not share: PSF1 and
// PSF2 built from a table of characters, gzip through zlib, and PSF and
// KVT fonts decoded to pixels. Small KVT and raw fonts for the kvtgen and
// kvtview tests are made in fonts.h.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kvt::test {

// A glyph as pixels, one byte (0 or 1) each, row by row.
struct Pixels {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> on;
  std::size_t index(int x, int y) const {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
           static_cast<std::size_t>(x);
  }
  bool at(int x, int y) const { return on[index(x, y)] != 0; }
  bool blank() const;
  bool operator==(const Pixels&) const = default;
  std::string art() const;  // '#' and '.', a line a row, for failure messages
};

// Rows of row_bytes bytes each, the leftmost pixel in the top bit, as
// pixels of the given width (bits beyond it are not looked at).
Pixels pixels_of_rows(const std::uint8_t* rows, int width, int height);

struct DecodedPsf {
  int version = 0;  // 1 or 2
  int width = 0;
  int height = 0;
  std::vector<Pixels> glyphs;
  bool has_table = false;
  std::map<char32_t, int> glyph_of;  // the first glyph whose entry lists the character
};

// A PSF1 or PSF2 font, plain or gzip-compressed; nothing where the bytes
// are not one.
std::optional<DecodedPsf> decode_psf(std::vector<std::uint8_t> bytes);

struct DecodedKvt {
  int width = 0;
  int height = 0;
  int first = 0;
  int count = 0;  // 1 to 256
  std::vector<Pixels> glyphs;
  std::optional<Pixels> glyph_of(int code) const;
};
std::optional<DecodedKvt> decode_kvt(const std::vector<std::uint8_t>& bytes);

// A glyph pattern that differs from glyph to glyph and row to row.
std::uint8_t pattern_byte(unsigned glyph, unsigned row, unsigned byte);

// PSF fonts whose glyph g has pattern_byte(g, row, byte) in each row byte
// (masked to the width in PSF2), with table[g] as the characters of glyph
// g's entry where table is given (a char32_t of 0xFFFE there starts the
// sequences, as in the format).
std::vector<std::uint8_t> make_psf1(int height, int count,
                                    const std::vector<std::vector<char32_t>>* table = nullptr);
std::vector<std::uint8_t> make_psf2(int width, int height, int count,
                                    const std::vector<std::vector<char32_t>>* table = nullptr);

std::vector<std::uint8_t> gzip_bytes(const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> gunzip_bytes(const std::vector<std::uint8_t>& bytes);

}  // namespace kvt::test
