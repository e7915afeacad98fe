// The kinds of font kvtconv knows, one row each: its name, how its bytes
// are told apart, its reader and its writer (either may be missing), and
// the words and extensions that ask for it as the output. The reading
// dispatch, the choice of what to write, the messages that list kinds and
// --help all come from this table, and a test holds the man page and
// docs/converting.md to it. A new kind is a file with its reader or writer
// and a row in font_kinds.cpp.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bitmap_font.h"
#include "code_page.h"
#include "font_error.h"
#include "kvt_file.h"
#include "source_font.h"

namespace kvt::conv {

// What a reader may need beyond the bytes: a raw font's shape, which its
// bytes do not tell.
struct ReadSettings {
  std::optional<RawShape> raw;
};

// What a writer may need beyond the font: the code page giving its codes
// their characters (nullptr for none), the family its name gives it, and a
// chart's scale.
struct WriteSettings {
  const CodePage* code_page = nullptr;
  std::string family;
  unsigned scale = 1;
  // Where a writer says what it leaves out, a line each.
  std::vector<std::string>* notes = nullptr;
};

struct FontKind {
  std::string_view name{};        // as messages and the docs name it: "PSF2"
  std::string_view a_font{};      // as a sentence names one: "a PSF2 font"
  std::string_view recognised{};  // how its bytes are told, in words, for the docs
  // Whether bytes are of this kind; nullptr for a kind told by no content
  // (a raw font, read only where --width and --height give its shape).
  bool (*is)(std::span<const std::uint8_t> bytes) = nullptr;
  // nullptr where kvtconv does not read the kind; not_read then says what
  // to do with one instead.
  FontError (*read)(std::vector<std::uint8_t> bytes, const ReadSettings& settings,
                    SourceFont& out) = nullptr;
  std::string_view not_read{};
  // nullptr where kvtconv does not write the kind. Fails only with a
  // reason that is no fault of the font's bytes (a chart too big to draw).
  bool (*write)(const BitmapFont& font, const WriteSettings& settings,
                std::vector<std::uint8_t>& out, std::string& error) = nullptr;
  std::string_view to_words{};    // the --to words that ask for it, space-separated
  std::string_view extensions{};  // the output extensions that ask for it, without dots
  // Whether it keeps the bits a KVT font's rows hold right of the width.
  bool keeps_bits_right_of_width = false;
  bool takes_scale = false;  // --scale: a picture's
  // Whether it names each glyph's character (a Unicode table); a KVT or
  // raw font keeps only the codes, its code page left to the user.
  bool lists_characters = false;
  // Whether it holds any number of glyphs, so a font with a Unicode table
  // goes into it whole, unless --first, --count or --charset chooses.
  bool holds_every_glyph = false;
  // Whether it keeps an X font's baseline, names and default character.
  bool keeps_names = false;
};

// Every kind, in the order the docs list them and the content is tried.
std::span<const FontKind> font_kinds();

// The kind told by the bytes, or nullptr.
const FontKind* kind_of_bytes(std::span<const std::uint8_t> bytes);
// The kind a raw font is, read by shape.
const FontKind& raw_kind();
// The written kind a --to word or an output name's extension (in any
// case) asks for, or nullptr.
const FontKind* kind_for_word(std::string_view word);
const FontKind* kind_for_name(std::string_view name);

// The words of a list as a sentence joins them: "a, b or c".
std::string joined(const std::vector<std::string>& items, std::string_view last = " or ");
// The names of the kinds told by content and read ("KVT, PSF1, PSF2 or BDF"),
// the first --to word of each written kind, and each one's first extension
// with its dot.
std::string read_kind_names();
std::string to_words();
std::string output_extensions();

// Each kind as the docs' tables list it: name, read (yes or no), written,
// the --to words and the extensions (comma-separated, "-" for none), and
// how it is told.
using KindRow = std::vector<std::string>;
std::vector<KindRow> kind_rows();

// The rows as --help shows them, under a heading, a line each.
std::string kinds_help();

}  // namespace kvt::conv
