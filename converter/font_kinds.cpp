/*
 * Keeps the constant table of font formats and answers questions about them by scanning it from
 * the top, so that the first row that matches wins. The small functions before the table fit
 * readers and writers of differing signatures to the two function pointer types a row holds; a
 * null pointer means the kind lacks that ability, and the lookups test for it. Input kinds are
 * found by content or, for raw, by the absence of a content test; output kinds by word or
 * extension. The pointers and references handed out lead into the table itself, so callers may
 * keep them and free nothing.
 */
#include "font_kinds.h"

#include <algorithm>
#include <array>

#include "ascii_case.h"
#include "bdf_file.h"
#include "font_format.h"
#include "hex_file.h"
#include "pcf_file.h"
#include "png_chart.h"
#include "psf_file.h"

namespace kvt::conv {
namespace {

// The space-separated words of s.
std::vector<std::string_view> words(std::string_view s) {
  // A space at position 0 is dropped without a push, so doubled or leading spaces give no empty
  // word, and an empty s gives an empty list. The views point into s, whose characters must
  // outlive them.
  std::vector<std::string_view> w;
  while (!s.empty()) {
    const std::size_t space = s.find(' ');
    if (space != 0) w.push_back(s.substr(0, space));
    if (space == std::string_view::npos) break;
    s.remove_prefix(space + 1);
  }
  return w;
}

FontError read_kvt_kind(std::vector<std::uint8_t> bytes, const ReadSettings&, SourceFont& out) {
  return read_kvt(std::move(bytes), out);
}
FontError read_raw_kind(std::vector<std::uint8_t> bytes, const ReadSettings& settings,
                        SourceFont& out) {
  // Here settings.raw must hold a shape, since dereferencing an empty optional is undefined.
  return read_raw(std::move(bytes), *settings.raw, out);
}
FontError read_psf_kind(std::vector<std::uint8_t> bytes, const ReadSettings&, SourceFont& out) {
  return read_psf(std::move(bytes), out);
}
FontError read_pcf_kind(std::vector<std::uint8_t> bytes, const ReadSettings&, SourceFont& out) {
  return read_pcf(std::move(bytes), out);
}
FontError read_hex_kind(std::vector<std::uint8_t> bytes, const ReadSettings&, SourceFont& out) {
  return read_hex(std::move(bytes), out);
}
FontError read_bdf_kind(std::vector<std::uint8_t> bytes, const ReadSettings&, SourceFont& out) {
  return read_bdf(std::move(bytes), out);
}

bool write_kvt(const BitmapFont& font, const WriteSettings&, std::vector<std::uint8_t>& out,
               std::string&) {
  out = kvt_bytes(font);
  return true;
}
bool write_raw(const BitmapFont& font, const WriteSettings&, std::vector<std::uint8_t>& out,
               std::string&) {
  out = raw_bytes(font);
  return true;
}
bool write_psf2(const BitmapFont& font, const WriteSettings& s, std::vector<std::uint8_t>& out,
                std::string& error) {
  // Codes in a set of the font's own are places, and a PSF2 font without
  // a table has 256 of them.
  if (font.by_own_codes()) {
    // Counts codes rather than glyphs: lists {65, 300} and {256} give 2, while 255 still fits. One
    // code above 255 is enough to refuse the font, before out is touched.
    std::size_t above = 0;
    for (const auto& codes : font.own_codes)
      above += static_cast<std::size_t>(
          std::count_if(codes.begin(), codes.end(), [](std::uint32_t c) { return c > 255; }));
    if (above > 0) {
      error = std::to_string(above) + " of its codes in " + font.registry +
              (font.encoding.empty() ? "" : "-" + font.encoding) +
              " are above 255, and a PSF2 font without a Unicode table has places for codes 0 "
              "to 255 only; choose which with --first and --count";
      return false;
    }
  }
  out = psf2_bytes(font, s.code_page);
  // Runs after out is filled, because the limits depend on the finished size. A font not kept by
  // characters is measured as 256 glyphs, whatever its count.
  if (s.notes != nullptr)
    for (std::string& limit : psf2_limits(font.by_characters() ? font.count : 256, out.size()))
      s.notes->push_back(std::move(limit));
  return true;
}
bool write_bdf(const BitmapFont& font, const WriteSettings& s, std::vector<std::uint8_t>& out,
               std::string& error) {
  // Set by bdf_text to tell whether any glyph went into the text; at 0 the text is discarded and
  // out stays as it was.
  std::size_t glyphs = 0;
  const std::string text = bdf_text(font, s.code_page, s.family, &glyphs);
  // A BDF font of no glyphs is one no reader takes.
  if (glyphs == 0) {
    error = "none of its glyphs has a character of " +
            std::string(s.code_page != nullptr ? s.code_page->name : "its own") +
            " to be written under";
    return false;
  }
  out.assign(text.begin(), text.end());
  return true;
}
bool write_hex(const BitmapFont& font, const WriteSettings& s, std::vector<std::uint8_t>& out,
               std::string& error) {
  std::string text;
  // Collected locally because hex_text needs a list to write to even where the caller gave none.
  // When it fails, these notes are dropped and only error is passed on.
  std::vector<std::string> notes;
  if (!hex_text(font, s.code_page, text, error, notes)) return false;
  if (s.notes != nullptr) s.notes->insert(s.notes->end(), notes.begin(), notes.end());
  out.assign(text.begin(), text.end());
  return true;
}
bool write_png(const BitmapFont& font, const WriteSettings& s, std::vector<std::uint8_t>& out,
               std::string& error) {
  // The one writer that uses the scale; its failure and error text come straight from png_bytes.
  return png_bytes(draw_chart(font), s.scale, out, error);
}

// The table. Content is tried in this order, so a kind whose test is
// looser comes after those it could be taken for.
const std::array kinds = {
    FontKind{.name = "KVT",
             .a_font = "a KVT font",
             .recognised = "starts 4b 56 54 00",
             .is = has_signature,
             .read = read_kvt_kind,
             .write = write_kvt,
             .to_words = "kvt",
             .extensions = "kvt",
             .keeps_bits_right_of_width = true},
    FontKind{.name = "PSF1",
             .a_font = "a PSF1 font",
             .recognised = "starts 36 04",
             .is = is_psf1,
             .read = read_psf_kind},
    FontKind{.name = "PSF2",
             .a_font = "a PSF2 font",
             .recognised = "starts 72 b5 4a 86",
             .is = is_psf2,
             .read = read_psf_kind,
             .write = write_psf2,
             .to_words = "psf psf2",
             .extensions = "psf psfu",
             .lists_characters = true,
             .holds_every_glyph = true},
    FontKind{.name = "BDF",
             .a_font = "a BDF font",
             .recognised = "starts STARTFONT",
             .is = is_bdf,
             .read = read_bdf_kind,
             .write = write_bdf,
             .to_words = "bdf",
             .extensions = "bdf",
             .lists_characters = true,
             .holds_every_glyph = true,
             .keeps_names = true},
    FontKind{.name = "PCF",
             .a_font = "a PCF font",
             .recognised = "starts 01 66 63 70",
             .is = is_pcf,
             .read = read_pcf_kind},
    FontKind{.name = "hex",
             .a_font = "a .hex font",
             .recognised = "starts 4 to 6 hex digits and a colon",
             .is = is_hex,
             .read = read_hex_kind,
             .write = write_hex,
             .to_words = "hex",
             .extensions = "hex",
             .lists_characters = true,
             .holds_every_glyph = true},
    FontKind{.name = "raw",
             .a_font = "a raw font",
             .recognised = "given --width and --height",
             .read = read_raw_kind,
             .write = write_raw,
             .to_words = "raw",
             .extensions = "fnt raw",
             .keeps_bits_right_of_width = true},
    FontKind{.name = "PNG",
             .a_font = "a PNG chart",
             .recognised = "never read",
             .write = write_png,
             .to_words = "png",
             .extensions = "png",
             .takes_scale = true},
};

}  // namespace

std::span<const FontKind> font_kinds() { return kinds; }

const FontKind* kind_of_bytes(std::span<const std::uint8_t> bytes) {
  // Rows without a test, raw and PNG, are passed over, so their bytes give nullptr unless another
  // row's test accepts them.
  for (const FontKind& k : kinds)
    if (k.is != nullptr && k.is(bytes)) return &k;
  return nullptr;
}

const FontKind& raw_kind() {
  // Raw is the row with a reader but no test; PNG has neither. The table must keep such a row,
  // since running off the end of the loop is undefined behaviour.
  for (const FontKind& k : kinds)
    if (k.is == nullptr && k.read != nullptr) return k;
  __builtin_unreachable();
}

const FontKind* kind_for_word(std::string_view word) {
  // Only the asked word is lowered, so the table's words must be in lower case: "PSF2" becomes
  // "psf2" and matches the second word of the PSF2 row.
  const std::string l = lowered_ascii(word);
  for (const FontKind& k : kinds)
    for (std::string_view w : words(k.to_words))
      if (w == l && k.write != nullptr) return &k;
  return nullptr;
}

const FontKind* kind_for_name(std::string_view name) {
  const std::size_t slash = name.rfind('/');
  // The folder goes first, so that the dot in "fonts.d/vga" is not taken for the start of an
  // extension.
  const std::string_view base = slash == std::string_view::npos ? name : name.substr(slash + 1);
  const std::size_t dot = base.rfind('.');
  // A name whose only dot comes first, such as ".psf", has no extension. The last dot counts, so
  // "vga.psf.hex" asks for hex; "vga." matches nothing, as words() yields no empty word.
  if (dot == std::string_view::npos || dot == 0) return nullptr;
  const std::string ext = lowered_ascii(base.substr(dot + 1));
  for (const FontKind& k : kinds)
    for (std::string_view e : words(k.extensions))
      if (e == ext && k.write != nullptr) return &k;
  return nullptr;
}

std::string joined(const std::vector<std::string>& items, std::string_view last) {
  std::string s;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // The separator goes before each item but the first: one item stands alone, two get only last
    // between them, and an empty list gives "".
    if (i > 0) s += i + 1 == items.size() ? std::string(last) : ", ";
    s += items[i];
  }
  return s;
}

std::string read_kind_names() {
  std::vector<std::string> names;
  // Raw has a reader but no test, so it is left out: "KVT, PSF1, PSF2, BDF, PCF or hex".
  for (const FontKind& k : kinds)
    if (k.is != nullptr && k.read != nullptr) names.emplace_back(k.name);
  return joined(names);
}

std::string to_words() {
  std::vector<std::string> w;
  // A row with a writer must have at least one --to word, because front() on an empty list is
  // undefined; output_extensions() needs the same of the extensions.
  for (const FontKind& k : kinds)
    if (k.write != nullptr) w.emplace_back(words(k.to_words).front());
  return joined(w);
}

std::string output_extensions() {
  std::vector<std::string> e;
  for (const FontKind& k : kinds)
    if (k.write != nullptr) e.push_back("." + std::string(words(k.extensions).front()));
  return joined(e);
}

std::vector<KindRow> kind_rows() {
  std::vector<KindRow> rows;
  for (const FontKind& k : kinds) {
    std::string to, ext;
    for (std::string_view w : words(k.to_words)) to += (to.empty() ? "" : ", ") + std::string(w);
    for (std::string_view e : words(k.extensions))
      ext += (ext.empty() ? "." : ", .") + std::string(e);
    // The order of these six cells must match the heading and the widths in kinds_help().
    rows.push_back({std::string(k.name), k.read != nullptr ? "yes" : "no",
                    k.write != nullptr ? "yes" : "no", to.empty() ? "-" : to,
                    ext.empty() ? "-" : ext, std::string(k.recognised)});
  }
  return rows;
}

std::string kinds_help() {
  // One width per cell of a row, so a seventh cell would need a seventh entry. The 0 leaves the
  // last column without trailing spaces.
  static constexpr std::size_t widths[] = {6, 6, 8, 11, 13, 0};
  std::vector<KindRow> rows = kind_rows();
  rows.insert(rows.begin(), KindRow{"kind", "read", "written", "--to", "extensions", "told by"});
  std::string s;
  for (const KindRow& row : rows) {
    std::string line = " ";
    for (std::size_t i = 0; i < row.size(); ++i) {
      line += " " + row[i];
      // Longer text is not cut but pushes the rest of its line right. "KVT" gets 3 spaces to fill
      // its 6, then the next cell brings its own separating space.
      if (row[i].size() < widths[i]) line.append(widths[i] - row[i].size(), ' ');
    }
    s += line + "\n";
  }
  return s;
}

}  // namespace kvt::conv
