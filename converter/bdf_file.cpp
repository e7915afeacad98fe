/*
 * Turns BDF text into a SourceFont and a BitmapFont into BDF text. read_bdf runs a BdfReader once
 * over the text: the header gives the cell, the properties and the encoding table, and the glyphs
 * come after it because each is entered in that table. The glyphs' rows go into one shared list,
 * out.bits, in which each glyph keeps its offset. bdf_text gathers properties and glyphs into
 * lists before it writes them, since BDF states both counts ahead of the entries.
 */
#include "bdf_file.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <string>

#include "x_encodings.h"

namespace kvt::conv {
namespace {

// Bigger numbers than any font's, so that sums of them never overflow.
constexpr long long max_number = 1'000'000'000;

// The line feed is missing because Lines cuts the text at it. The carriage return counts as a
// space, so lines ending in CR LF read like the others.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// The text's lines, each without its line break and the spaces around it.
class Lines {
 public:
  explicit Lines(std::span<const std::uint8_t> text)
      : text_(reinterpret_cast<const char*>(text.data()), text.size()) {}
  // The line is a view into the text, not a copy. After a last line without a break at_ stands one
  // past the end, hence the >= test; a break that ends the text starts no further line.
  bool next(std::string_view& line) {
    if (at_ >= text_.size()) return false;
    std::size_t end = text_.find('\n', at_);
    if (end == std::string_view::npos) end = text_.size();
    line = trim(text_.substr(at_, end - at_));
    at_ = end + 1;
    ++number_;
    return true;
  }
  std::size_t number() const { return number_; }
  std::size_t size() const { return text_.size(); }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
  std::size_t number_ = 0;
};

// Splits off the first word of s.
std::string_view first_word(std::string_view& s) {
  // s must not start with a space, or the word comes out empty. Lines and the trim below both keep
  // to that.
  std::size_t n = 0;
  while (n < s.size() && !is_space(s[n])) ++n;
  std::string_view word = s.substr(0, n);
  s = trim(s.substr(n));
  return word;
}

// Reads count whole numbers from s, and nothing else.
bool numbers(std::string_view s, long long* out, int count, int at_least = -1) {
  // Left at -1, at_least asks for exactly count numbers. Where fewer are allowed and given, the
  // rest of out stays unset.
  if (at_least < 0) at_least = count;
  int n = 0;
  while (!s.empty() && n < count) {
    std::string_view w = first_word(s);
    if (!w.empty() && w.front() == '+') w.remove_prefix(1);
    long long v = 0;
    auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), v);
    // The whole word must be a number, so 8x is refused, not read as 8. from_chars reports what a
    // long long cannot hold; the bound keeps the rest small enough for callers to cast to int.
    if (ec != std::errc() || end != w.data() + w.size() || v > max_number || v < -max_number)
      return false;
    out[n++] = v;
  }
  return n >= at_least && s.empty();
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string upper(std::string_view s) {
  std::string u(s);
  for (char& c : u)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return u;
}

// A property's value: a quoted string without its quotes ("" inside
// stands for one), or the word as it is.
std::string property_value(std::string_view v) {
  if (v.size() < 2 || v.front() != '"' || v.back() != '"') return std::string(v);
  std::string s;
  v = v.substr(1, v.size() - 2);
  // Of two quotes in a row the first is copied and the second skipped, so a ""b"" becomes a "b".
  for (std::size_t i = 0; i < v.size(); ++i) {
    s += v[i];
    if (v[i] == '"' && i + 1 < v.size() && v[i + 1] == '"') ++i;
  }
  return s;
}

// One glyph while it is read. The starting encoding cannot be mistaken for one from the file, as
// read_glyph refuses codes below -1.
struct Glyph {
  long long encoding = -2;  // -2 until ENCODING, -1 for none
  BoxedGlyph box;
  bool has_box = false;
  bool has_bitmap = false;
};

// Each method goes on in lines_ where the one before stopped. The reader holds a view of the text
// and a reference to out, so both must outlive it. After an error out may hold part of a font.
class BdfReader {
 public:
  BdfReader(std::span<const std::uint8_t> text, SourceFont& out) : lines_(text), out_(out) {}

  FontError read() {
    std::string_view line;
    // STARTFONT first, before anything but blank lines.
    do {
      if (!lines_.next(line)) return FontError::plain("the file is empty");
    } while (line.empty());
    if (first_word(line) != "STARTFONT") return error("the file does not start with STARTFONT");
    if (FontError e = read_header()) return e;
    return read_glyphs();
  }

 private:
  FontError error(std::string what) const {
    return FontError::at_line(lines_.number(), std::move(what));
  }
  FontError ended(std::string_view before) const {
    // The missing line would have been the one after the last line read, hence the 1 added.
    return FontError::at_line(lines_.number() + 1, "the file ends before " + std::string(before));
  }

  // Reads through CHARS, then sets up encodings_, which read_glyphs uses without a test.
  FontError read_header() {
    std::string_view line;
    bool have_box = false;
    std::string registry;
    std::string encoding;
    bool have_registry = false;
    for (;;) {
      if (!lines_.next(line)) return ended("CHARS");
      const std::string_view word = first_word(line);
      if (word == "FONTBOUNDINGBOX") {
        long long v[4];
        if (!numbers(line, v, 4) || v[0] <= 0 || v[1] <= 0)
          return error(
              "FONTBOUNDINGBOX needs a width and a height above 0 and the offsets of its corner");
        // numbers has held each value to a billion either way, so the casts lose nothing. "8 16 0
        // -4" gives a cell 8 wide and 16 high with its bottom 4 below the baseline, and so a
        // descent of 4 further down.
        out_.width = static_cast<unsigned>(v[0]);
        out_.height = static_cast<unsigned>(v[1]);
        out_.cell_x = static_cast<int>(v[2]);
        out_.cell_y = static_cast<int>(v[3]);
        have_box = true;
      } else if (word == "STARTPROPERTIES") {
        // A loop of its own keeps a property named like a header keyword from being taken for one.
        // ENDPROPERTIES ends it; the count after STARTPROPERTIES is not used.
        for (;;) {
          if (!lines_.next(line)) return ended("ENDPROPERTIES");
          const std::string_view name = first_word(line);
          if (name == "ENDPROPERTIES") break;
          if (name == "CHARSET_REGISTRY") {
            registry = upper(property_value(line));
            have_registry = true;
          } else if (name == "CHARSET_ENCODING") {
            encoding = upper(property_value(line));
          } else if (name == "DEFAULT_CHAR") {
            long long v = 0;
            // A value that is no number is passed over, not an error. The code is translated only
            // after the header, since the registry and encoding may follow it in the block.
            if (numbers(line, &v, 1)) default_code_ = v;
          } else if (std::find(std::begin(kept_properties), std::end(kept_properties), name) !=
                     std::end(kept_properties)) {
            out_.names.properties.emplace_back(std::string(name), property_value(line));
          }
        }
      } else if (word == "CHARS") {
        if (!have_box) return error("CHARS comes before any FONTBOUNDINGBOX, which gives the cell");
        long long n = 0;
        if (!numbers(line, &n, 1) || n < 0) return error("CHARS needs the number of glyphs");
        // n is not negative here, so the cast below keeps its value. With CHARS 1000000 in a text
        // of 4,000 bytes, room is 100, not a million.
        chars_ = n;
        // Room for the glyphs CHARS gives, as many as the text can hold (a
        // glyph takes 40 bytes of it at the least), so that the lists are
        // not copied as they grow.
        const std::size_t room = std::min(static_cast<std::size_t>(n), lines_.size() / 40);
        out_.boxed.reserve(room);
        out_.unicode_entries.reserve(room);
        chars_line_ = lines_.number();
        break;
      }
      // COMMENT, FONT, SIZE, the font's metrics and anything newer: not needed.
    }
    // Built only now because the registry and encoding may stand anywhere among the properties,
    // all of which have been read by this point.
    encodings_.emplace(out_, have_registry, registry, encoding);
    if (default_code_) out_.names.default_char = encodings_->character_of(*default_code_);
    // The cell's bottom is the baseline's descent below it.
    if (out_.cell_y <= 0 && -static_cast<long long>(out_.cell_y) <= out_.height)
      out_.names.descent = -out_.cell_y;
    return {};
  }

  // ENDFONT ends the glyphs, not the number CHARS gave, so a wrong number loses no glyph and only
  // leaves a note.
  FontError read_glyphs() {
    std::string_view line;
    for (;;) {
      if (!lines_.next(line)) return ended("ENDFONT");
      const std::string_view word = first_word(line);
      if (word == "ENDFONT") break;
      if (word.empty() || word == "COMMENT") continue;
      if (word != "STARTCHAR")
        return error("STARTCHAR or ENDFONT was expected, not " + std::string(word));
      Glyph g;
      g.box.line = lines_.number();
      if (FontError e = read_glyph(g)) return e;
      // Taken before the push, so it is the place the new box gets.
      const std::size_t index = out_.boxed.size();
      out_.boxed.push_back(g.box);
      encodings_->add(g.encoding, index);
    }
    if (out_.boxed.empty()) return error("the font has no glyphs");
    if (static_cast<std::size_t>(chars_) != out_.boxed.size())
      out_.notes.push_back("line " + std::to_string(chars_line_) + ": CHARS gives " +
                           std::to_string(chars_) + " glyphs, but the font has " +
                           std::to_string(out_.boxed.size()));
    out_.kind = "BDF";
    out_.glyph_count = out_.boxed.size();
    encodings_->finish();
    return {};
  }

  // Reads from the line after STARTCHAR through ENDCHAR. ENCODING may stand anywhere between, but
  // BBX must precede BITMAP, since the box tells read_bitmap how many rows to take and how long
  // they are.
  FontError read_glyph(Glyph& g) {
    std::string_view line;
    for (;;) {
      if (!lines_.next(line)) return ended("ENDCHAR");
      const std::string_view word = first_word(line);
      if (word == "ENDCHAR") break;
      if (word == "ENCODING") {
        long long v[2];
        if (!numbers(line, v, 2, 1) || v[0] < -1 || v[0] > 0x7FFFFFFF)
          return error("ENCODING needs a code (or -1 for none)");
        // Only the first number counts: "ENCODING -1 200" leaves the glyph at -1, none.
        g.encoding = v[0];
      } else if (word == "BBX") {
        long long v[4];
        if (!numbers(line, v, 4) || v[0] < 0 || v[1] < 0)
          return error("BBX needs a width and a height of 0 or more and the offsets of its corner");
        g.box.box_width = static_cast<int>(v[0]);
        g.box.box_height = static_cast<int>(v[1]);
        g.box.x_offset = static_cast<int>(v[2]);
        g.box.y_offset = static_cast<int>(v[3]);
        g.has_box = true;
      } else if (word == "BITMAP") {
        if (!g.has_box) return error("BITMAP comes before the glyph's BBX");
        if (FontError e = read_bitmap(g)) return e;
        g.has_bitmap = true;
      } else if (word == "STARTCHAR" || word == "ENDFONT") {
        // Without this test a glyph that lacks its ENDCHAR would take in the next glyph's lines.
        return error(std::string(word) + " inside a glyph: the glyph from line " +
                     std::to_string(g.box.line) + " has no ENDCHAR");
      }
      // SWIDTH, DWIDTH, ATTRIBUTES and the like: not needed.
    }
    if (g.encoding == -2)
      return error("the glyph from line " + std::to_string(g.box.line) + " has no ENCODING");
    if (!g.has_bitmap)
      return error("the glyph from line " + std::to_string(g.box.line) + " has no BITMAP");
    return {};
  }

  FontError read_bitmap(Glyph& g) {
    // Rows are padded to whole bytes: a width of 9 gives (9 + 7) / 8 = 2 bytes, or 4 digits. A
    // width of 0 gives no bytes, but the row lines are still read.
    const std::size_t row_bytes = (static_cast<std::size_t>(g.box.box_width) + 7) / 8;
    g.box.bits_offset = out_.bits.size();
    std::string_view line;
    const std::size_t bitmap_line = lines_.number();
    for (int r = 0; r < g.box.box_height; ++r) {
      if (!lines_.next(line)) return ended("the bitmap's last row");
      // Tested ahead of the row's length and digits, so a bitmap cut short is reported as such and
      // not as a bad row.
      if (line == "ENDCHAR")
        return error("the bitmap from line " + std::to_string(bitmap_line) + " ends after " +
                     std::to_string(r) + (r == 1 ? " row" : " rows") +
                     ", but the glyph's BBX gives it " + std::to_string(g.box.box_height));
      // A longer row is accepted: its extra digits are checked like the others but not stored.
      if (line.size() < 2 * row_bytes)
        return error("a row of the bitmap needs " + std::to_string(2 * row_bytes) +
                     " hex digits for a glyph " + std::to_string(g.box.box_width) + " pixels wide");
      for (char c : line)
        if (hex_digit(c) < 0)
          return error("a row of the bitmap holds a character that is no hex digit");
      // The loop above has ruled out -1 from hex_digit. The digits 3C give 3 << 4 | 12, which is
      // 0x3C.
      for (std::size_t b = 0; b < row_bytes; ++b)
        out_.bits.push_back(
            static_cast<std::uint8_t>(hex_digit(line[2 * b]) << 4 | hex_digit(line[2 * b + 1])));
    }
    return {};
  }

  Lines lines_;
  SourceFont& out_;
  std::optional<XEncodings> encodings_;    // from the header's properties on
  std::optional<long long> default_code_;  // DEFAULT_CHAR
  long long chars_ = 0;                    // the number of glyphs CHARS gives, and its line
  std::size_t chars_line_ = 0;
};

// The row's bytes as hex digits, the last one masked to the width, and a
// line break, appended to s.
void put_hex_row(std::string& s, const std::uint8_t* row, std::size_t n, std::uint8_t last_mask) {
  static const char digits[] = "0123456789ABCDEF";
  for (std::size_t k = 0; k < n; ++k) {
    // Only the last byte can hold bits past the width. With a last_mask of 0x80, FF is written as
    // 80.
    const std::uint8_t b = k + 1 == n ? row[k] & last_mask : row[k];
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  s += '\n';
}

}  // namespace

bool is_bdf(std::span<const std::uint8_t> file) {
  std::string_view s(reinterpret_cast<const char*>(file.data()), file.size());
  if (s.substr(0, 3) == "\xEF\xBB\xBF") s.remove_prefix(3);  // a UTF-8 byte order mark
  while (!s.empty() && (is_space(s.front()) || s.front() == '\n')) s.remove_prefix(1);
  // A space or tab must follow, so a longer word that begins with STARTFONT does not match. substr
  // stops at the end, so a short file merely compares unequal.
  return s.substr(0, 10) == "STARTFONT " || s.substr(0, 10) == "STARTFONT\t";
}

FontError read_bdf(std::vector<std::uint8_t> file, SourceFont& out) {
  std::span<const std::uint8_t> text = file;
  if (text.size() >= 3 && text[0] == 0xEF && text[1] == 0xBB && text[2] == 0xBF)
    text = text.subspan(3);
  // A bitmap byte takes two digits of text, so a third of the file is a rough guess; the list
  // still grows where it falls short.
  out.bits.reserve(file.size() / 3);
  return BdfReader(text, out).read();
}

// Numbers the glyphs by their characters, by the font's own codes, or by each glyph's code, turned
// into Unicode where code_page is given. glyph_count, if not null, gets the entries written, which
// can exceed font.count, as a glyph with two characters is written twice.
std::string bdf_text(const BitmapFont& font, const CodePage* code_page, std::string_view family,
                     std::size_t* glyph_count) {
  const int w = font.width, h = font.height;
  // The baseline where the font read gave one, else a quarter of the
  // height above the bottom.
  const int descent = font.names.descent.value_or(h / 4), ascent = h - descent;
  auto kept = [&](std::string_view property, std::string fallback) {
    // The first property of that name wins; the fallback serves only where the font has none.
    for (const auto& [name, value] : font.names.properties)
      if (name == property) return value;
    return fallback;
  };
  // A name in an XLFD field: no dashes, wildcards or quotes.
  auto field = [](std::string_view v) {
    std::string f;
    for (char c : v) {
      const bool bad = c == '-' || c == '*' || c == '?' || c == '"' ||
                       static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
      f += bad ? '_' : c;
    }
    return f;
  };
  auto quoted = [](std::string_view v) {
    std::string q = "\"";
    for (char c : v) {
      // A line break would end the property's line early, so it is dropped. Quotes are doubled,
      // which property_value undoes on reading.
      if (c == '\n' || c == '\r') continue;
      q += c;
      if (c == '"') q += '"';
    }
    return q + "\"";
  };
  // In decipoints at 75 dots an inch, as X's own fonts give it: h pixels
  // are h * 72 / 75 points.
  const int point_size = (h * 720 + 37) / 75;
  // The font's own codes take precedence over a code page. With no characters, own codes or code
  // page, the glyphs' codes go out as they are, under FontSpecific-0.
  const bool unicode = !font.by_own_codes() && (code_page != nullptr || font.by_characters());
  const std::string registry = font.by_own_codes() ? font.registry
                               : unicode           ? "ISO10646"
                                                   : "FontSpecific";
  const std::string encoding = font.by_own_codes() ? font.encoding : unicode ? "1" : "0";
  // The family the font read had, else the file's name.
  std::string name;
  for (char c : family) {
    const bool bad = c == '-' || c == '*' || c == '?' || c == '"' || c == ' ' ||
                     static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
    name += bad ? '_' : c;
  }
  if (name.empty()) name = "kvt";
  name = field(kept("FAMILY_NAME", name));
  const std::string foundry = field(kept("FOUNDRY", "kvt")),
                    weight = field(kept("WEIGHT_NAME", "Medium")),
                    slant = field(kept("SLANT", "R")),
                    setwidth = field(kept("SETWIDTH_NAME", "Normal")),
                    style = field(kept("ADD_STYLE_NAME", ""));
  const std::string n = std::to_string(h), p = std::to_string(point_size),
                    aw = std::to_string(w * 10);
  // A cell font's XLFD name: foundry, family, weight, slant, set width,
  // style, pixel size, point size, resolution, spacing, average width
  // (decipixels), registry and encoding.
  const std::string xlfd = "-" + foundry + "-" + name + "-" + weight + "-" + slant + "-" +
                           setwidth + "-" + style + "-" + n + "-" + p + "-75-75-c-" + aw + "-" +
                           registry + "-" + encoding;
  // These are the same strings as in the XLFD name, so the two agree. DEFAULT_CHAR may still join
  // the list before it is counted.
  std::vector<std::string> properties = {
      "FOUNDRY " + quoted(foundry),
      "FAMILY_NAME " + quoted(name),
      "WEIGHT_NAME " + quoted(weight),
      "SLANT " + quoted(slant),
      "SETWIDTH_NAME " + quoted(setwidth),
      "ADD_STYLE_NAME " + quoted(style),
      "PIXEL_SIZE " + n,
      "POINT_SIZE " + p,
      "RESOLUTION_X 75",
      "RESOLUTION_Y 75",
      "SPACING \"C\"",
      "AVERAGE_WIDTH " + aw,
      "CHARSET_REGISTRY \"" + registry + "\"",
      "CHARSET_ENCODING \"" + encoding + "\"",
      "FONT_ASCENT " + std::to_string(ascent),
      "FONT_DESCENT " + std::to_string(descent),
  };
  // The outer loop fixes the order of the notices. Unlike kept, this takes every property of the
  // name, not just the first.
  for (std::string_view notice : {"COPYRIGHT", "NOTICE", "FONT_VERSION"})
    for (const auto& [pname, value] : font.names.properties)
      if (pname == notice) properties.push_back(std::string(notice) + " " + quoted(value));
  // Each glyph written: its place in the font, and its encoding (-1 for
  // none). A font that keeps every glyph gives one for each character of
  // a glyph, and one without an encoding for a glyph without a character.
  struct Written {
    unsigned glyph;
    long long encoding;
  };
  std::vector<Written> glyphs;
  for (unsigned i = 0; i < font.count; ++i) {
    if (font.by_characters()) {
      // A glyph for U+0041 and U+0391 gives two entries, 65 and 913, with the same bitmap.
      for (char32_t u : font.characters[i]) glyphs.push_back({i, static_cast<long long>(u)});
      if (font.characters[i].empty()) glyphs.push_back({i, -1});
    } else if (font.by_own_codes()) {
      for (std::uint32_t c : font.own_codes[i]) glyphs.push_back({i, static_cast<long long>(c)});
      if (font.own_codes[i].empty()) glyphs.push_back({i, -1});
    } else if (font.present[i] &&
               (code_page == nullptr || code_page->unicode[font.code(i)] != no_character)) {
      // A glyph that is not present, or whose code has no character in the code page, is left out
      // altogether, not written with -1.
      const std::uint8_t code = font.code(i);
      glyphs.push_back({i, code_page != nullptr ? static_cast<long long>(code_page->unicode[code])
                                                : static_cast<long long>(code)});
    }
  }

  std::string s;
  // An estimate that spares copying as s grows: 16 rows of one byte take 16 * 3 = 48 characters,
  // besides 120 for the glyph's other lines.
  s.reserve(1000 +
            glyphs.size() * (120 + static_cast<std::size_t>(h) * (2 * font.row_bytes() + 1)));
  s += "STARTFONT 2.1\n";
  if (code_page != nullptr && !font.by_characters() && !font.by_own_codes())
    s += "COMMENT its characters are those of code page " + std::string(code_page->name) + "\n";
  s += "FONT " + xlfd + "\n";
  // Whole points, rounded: a height of 16 has a point_size of (11520 + 37) / 75 = 154, which gives
  // 15 here.
  s += "SIZE " + std::to_string((point_size + 5) / 10) + " 75 75\n";
  // Also serves as each glyph's BBX below, since a glyph is written as a full cell.
  const std::string box = std::to_string(w) + " " + n + " 0 " + std::to_string(-descent) + "\n";
  s += "FONTBOUNDINGBOX " + box;
  // The default character, where the font read had one and its glyph is here.
  if (font.names.default_char && unicode)
    for (const Written& g : glyphs)
      if (g.encoding == static_cast<long long>(*font.names.default_char)) {
        // Must be added before the count below is written. The break keeps a character that
        // several glyphs share from giving the property twice.
        properties.push_back("DEFAULT_CHAR " + std::to_string(g.encoding));
        break;
      }
  s += "STARTPROPERTIES " + std::to_string(properties.size()) + "\n";
  for (const std::string& property : properties) s += property + "\n";
  s += "ENDPROPERTIES\nCHARS " + std::to_string(glyphs.size()) + "\n";
  if (glyph_count != nullptr) *glyph_count = glyphs.size();
  // SWIDTH is in thousandths of the point size: 8 pixels at a point_size of 154 give (76800 + 77)
  // / 154 = 499. Half the divisor is added to round.
  const std::string widths = "SWIDTH " + std::to_string((w * 9600 + point_size / 2) / point_size) +
                             " 0\nDWIDTH " + std::to_string(w) + " 0\nBBX " + box + "BITMAP\n";
  const std::uint8_t mask = width_mask(font.width);
  char head[64];
  for (const Written& g : glyphs) {
    if (g.encoding < 0) {
      std::snprintf(head, sizeof head, "STARTCHAR glyph%u\nENCODING -1\n", g.glyph);
    } else {
      // The encoding is passed twice, for the name and for the code: 65 gives uni0041 in a Unicode
      // font, else char65.
      std::snprintf(
          head, sizeof head,
          unicode ? "STARTCHAR uni%04llX\nENCODING %lld\n" : "STARTCHAR char%lld\nENCODING %lld\n",
          g.encoding, g.encoding);
    }
    s += head;
    s += widths;
    const auto rows = font.glyph(g.glyph);
    for (std::size_t y = 0; y < font.height; ++y)
      put_hex_row(s, rows.data() + y * font.row_bytes(), font.row_bytes(), mask);
    s += "ENDCHAR\n";
  }
  s += "ENDFONT\n";
  return s;
}

}  // namespace kvt::conv
