/*
 * Turns a PCF font held in memory into a SourceFont: glyph boxes and their packed bits, the cell,
 * the names and the codes. The table of contents is read first and notes where the known tables
 * lie; a bounds-checked reader then walks them one by one. The order matters: the glyph metrics
 * size and place the bitmaps and may give the cell, and the properties give the charset and
 * default character that the encodings step needs. The first step to fail ends the run with its
 * error, and the output may by then be partly filled.
 */
#include "pcf_file.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>

#include "x_encodings.h"

namespace kvt::conv {
namespace {

// Table types, in the table of contents.
constexpr std::uint32_t pcf_properties = 1 << 0;
constexpr std::uint32_t pcf_accelerators = 1 << 1;
constexpr std::uint32_t pcf_metrics = 1 << 2;
constexpr std::uint32_t pcf_bitmaps = 1 << 3;
constexpr std::uint32_t pcf_bdf_encodings = 1 << 5;
constexpr std::uint32_t pcf_bdf_accelerators = 1 << 8;

// A table's format word: its layout in the low bits, its kind above.
constexpr std::uint32_t pcf_byte_msb_first = 1 << 2;
constexpr std::uint32_t pcf_bit_msb_first = 1 << 3;
constexpr std::uint32_t pcf_compressed_metrics = 0x100;
// Clears the low eight bits, so that the layout bits do not disturb the comparison with a kind
// such as 0x100.
constexpr std::uint32_t pcf_kind_mask = 0xFFFFFF00;

std::string bytes_text(std::size_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

// One table: where it lies in the file, and its format word (always
// little-endian, its first four bytes), whose byte order the rest follows.
struct Table {
  std::size_t at = 0;
  std::size_t size = 0;
  std::uint32_t format = 0;
  bool msb() const { return (format & pcf_byte_msb_first) != 0; }
};

// Reads the numbers of a table in its byte order, never past its end.
class TableReader {
 public:
  // Starts four bytes into the table, past the format word that read_contents() has already taken.
  // The name is kept as a bare pointer, so it must outlive the reader; the callers pass literals.
  TableReader(std::span<const std::uint8_t> file, const Table& t, const char* name)
      : file_(file), table_(t), name_(name), at_(t.at + 4) {}

  std::size_t at() const { return at_; }
  // Does not check: the position may land past the table's end, and the next read then fails in
  // has().
  void skip(std::size_t n) { at_ += n; }
  // The position is compared with the end first, since the subtraction would wrap once skip() has
  // gone past it. With a table of 20 bytes at 100, position 116 leaves room for 4 bytes and
  // position 124 for none, not even 0.
  bool has(std::size_t n) const {
    return at_ <= table_.at + table_.size && n <= table_.at + table_.size - at_;
  }
  // The place reported is held to the table's end, as a skip may have passed it.
  FontError short_error() const {
    return FontError::at_byte(std::min(at_, table_.at + table_.size),
                              std::string("the ") + name_ + " table ends early");
  }
  bool u8(std::uint32_t& v) {
    if (!has(1)) return false;
    v = file_[at_++];
    return true;
  }
  // On failure neither the value nor the position changes. The bytes 01 02 give 258 in a
  // big-endian table and 513 in a little-endian one.
  bool u16(std::uint32_t& v) {
    if (!has(2)) return false;
    const std::uint32_t a = file_[at_], b = file_[at_ + 1];
    v = table_.msb() ? a << 8 | b : b << 8 | a;
    at_ += 2;
    return true;
  }
  bool s16(int& v) {
    std::uint32_t u = 0;
    if (!u16(u)) return false;
    // The step through 16 bits brings back the sign: 0xFFFE becomes -2, not 65534.
    v = static_cast<std::int16_t>(static_cast<std::uint16_t>(u));
    return true;
  }
  bool u32(std::uint32_t& v) {
    if (!has(4)) return false;
    std::uint32_t r = 0;
    for (int i = 0; i < 4; ++i)
      r |= static_cast<std::uint32_t>(file_[at_ + static_cast<std::size_t>(i)])
           << (table_.msb() ? 8 * (3 - i) : 8 * i);
    v = r;
    at_ += 4;
    return true;
  }

 private:
  std::span<const std::uint8_t> file_;
  Table table_;
  const char* name_;
  std::size_t at_;
};

// A glyph's ink box is right - left wide and ascent + descent high. Descent counts downwards from
// the baseline, so the box's lower edge is at -descent.
struct Metric {
  int left = 0, right = 0, width = 0, ascent = 0, descent = 0;
  std::size_t at = 0;  // where it lies in the file
};

// Does not check its range: the caller makes sure that four bytes lie at the offset.
std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// Turns the order of the bits by swapping halves, then pairs, then neighbours: 0x12 becomes 0x21,
// then 0x84, then 0x48.
std::uint8_t reversed(std::uint8_t b) {
  b = static_cast<std::uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
  b = static_cast<std::uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
  return static_cast<std::uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

// Holds only a view of the file and a reference to the output, so both must outlive it.
class PcfReader {
 public:
  PcfReader(std::span<const std::uint8_t> file, SourceFont& out) : file_(file), out_(out) {}

  // The three tests for missing tables come before the steps that dereference them unchecked.
  // Properties and accelerators may be absent, and their steps cope with that.
  FontError read() {
    if (FontError e = read_contents()) return e;
    if (!metrics_) return FontError::plain("the PCF font has no metrics table");
    if (!bitmaps_) return FontError::plain("the PCF font has no bitmaps table");
    if (!encodings_) return FontError::plain("the PCF font has no encodings table");
    if (FontError e = read_properties()) return e;
    if (FontError e = read_metrics()) return e;
    if (FontError e = read_bitmaps()) return e;
    if (FontError e = read_bounds()) return e;
    return read_encodings();
  }

 private:
  FontError read_contents() {
    if (file_.size() < 8)
      return FontError::at_byte(file_.size(), "the file ends inside the PCF header");
    const std::uint32_t count = le32(file_, 4);
    // Dividing the room left avoids a product that could overflow: a file of 40 bytes has room for
    // (40 - 8) / 16 = 2 entries. It also keeps the loop's reads of the entries inside the file.
    if (count > (file_.size() - 8) / 16)
      return FontError::at_byte(4, "the PCF header gives " + std::to_string(count) +
                                       " tables, more than the file has room for");
    for (std::uint32_t i = 0; i < count; ++i) {
      // An entry is 16 bytes. Its second word is passed over, as the format is taken from the
      // start of the table itself.
      const std::size_t entry = 8 + std::size_t{i} * 16;
      const std::uint32_t type = le32(file_, entry), size = le32(file_, entry + 8),
                          offset = le32(file_, entry + 12);
      // A table's size may count padding past the end of the file (bdftopcf
      // writes the last one so): what lies inside is read, and a table
      // whose numbers run out is an error there.
      if (std::uint64_t{offset} + 4 > file_.size() || size < 4)
        return FontError::at_byte(entry, "table " + std::to_string(i) + " (" + bytes_text(size) +
                                             " from byte " + std::to_string(offset) +
                                             ") does not lie inside the file");
      // The size is cut at the end of the file: 120 bytes from 900 in a file of 1000 become 100.
      // TableReader relies on this, as it checks against the table's end and not the file's.
      Table t{offset, std::min<std::size_t>(size, file_.size() - offset), le32(file_, offset)};
      std::optional<Table>* slot = type == pcf_properties         ? &properties_
                                   : type == pcf_metrics          ? &metrics_
                                   : type == pcf_bitmaps          ? &bitmaps_
                                   : type == pcf_bdf_encodings    ? &encodings_
                                   : type == pcf_bdf_accelerators ? &bdf_accelerators_
                                   : type == pcf_accelerators     ? &accelerators_
                                                                  : nullptr;
      // The first table of a type wins. Types not listed are passed over, though they too had to
      // lie inside the file.
      if (slot != nullptr && !*slot) *slot = t;
    }
    return {};
  }

  FontError read_properties() {
    if (!properties_) return {};
    TableReader r(file_, *properties_, "properties");
    std::uint32_t n = 0;
    // A property takes nine bytes (4 + 1 + 4), so this bounds the count before memory is set aside
    // for it.
    if (!r.u32(n) || n > properties_->size / 9) return r.short_error();
    struct Property {
      std::uint32_t name = 0, value = 0, is_string = 0;
    };
    std::vector<Property> props(n);
    for (Property& p : props)
      if (!r.u32(p.name) || !r.u8(p.is_string) || !r.u32(p.value)) return r.short_error();
    // The nine-byte records are padded to a multiple of four: 3 of them take 27 bytes and 1 is
    // skipped, 5 take 45 and 3 are skipped.
    if ((n & 3) != 0) r.skip(4 - (n & 3));
    std::uint32_t strings_size = 0;
    if (!r.u32(strings_size) || !r.has(strings_size)) return r.short_error();
    const std::size_t strings = r.at();
    // A string ends at its zero byte or, lacking one, at the end of the string block. An offset
    // outside the block gives nothing, and the property is then dropped rather than failing the
    // font.
    auto string_at = [&](std::uint32_t offset) -> std::optional<std::string> {
      if (offset >= strings_size) return std::nullopt;
      const auto* begin = reinterpret_cast<const char*>(file_.data() + strings + offset);
      const std::size_t len = strnlen(begin, strings_size - offset);
      return std::string(begin, len);
    };
    for (const Property& p : props) {
      const auto name = string_at(p.name);
      if (name && *name == "DEFAULT_CHAR" && p.is_string == 0)
        default_code_ = static_cast<std::int32_t>(p.value);
      if (!name || p.is_string == 0) continue;
      const auto value = string_at(p.value);
      if (!value) continue;
      // Only the charset's registry and encoding use the upper-case copy; the kept properties go
      // out as they are spelt in the file.
      std::string upper = *value;
      for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (*name == "CHARSET_REGISTRY") {
        registry_ = upper;
        have_registry_ = true;
      } else if (*name == "CHARSET_ENCODING") {
        encoding_ = upper;
      } else if (std::find(std::begin(kept_properties), std::end(kept_properties), *name) !=
                 std::end(kept_properties)) {
        out_.names.properties.emplace_back(*name, *value);
      }
    }
    return {};
  }

  FontError read_metrics() {
    TableReader r(file_, *metrics_, "metrics");
    const bool compressed = (metrics_->format & pcf_kind_mask) == pcf_compressed_metrics;
    std::uint32_t n = 0;
    if (compressed ? !r.u16(n) : !r.u32(n)) return r.short_error();
    // A record is 5 bytes compressed and 12 otherwise, so a count the table cannot hold fails
    // before the resize.
    if (n > metrics_->size / (compressed ? 5 : 12)) return r.short_error();
    metrics_of_.resize(n);
    for (Metric& m : metrics_of_) {
      // Kept so that read_bitmaps() can point at the metrics of a glyph whose box turns out
      // negative.
      m.at = r.at();
      if (compressed) {
        std::uint32_t v[5];
        for (std::uint32_t& x : v)
          if (!r.u8(x)) return r.short_error();
        // Compressed values are bytes with 0x80 added: 0x7E stands for -2, and the range is -128
        // to 127.
        m.left = static_cast<int>(v[0]) - 0x80;
        m.right = static_cast<int>(v[1]) - 0x80;
        m.width = static_cast<int>(v[2]) - 0x80;
        m.ascent = static_cast<int>(v[3]) - 0x80;
        m.descent = static_cast<int>(v[4]) - 0x80;
      } else {
        // Not kept, but it must be read to reach the next record.
        int attributes = 0;
        if (!r.s16(m.left) || !r.s16(m.right) || !r.s16(m.width) || !r.s16(m.ascent) ||
            !r.s16(m.descent) || !r.s16(attributes))
          return r.short_error();
      }
    }
    if (metrics_of_.empty()) return FontError::at_byte(metrics_->at + 4, "the font has no glyphs");
    return {};
  }

  FontError read_bitmaps() {
    TableReader r(file_, *bitmaps_, "bitmaps");
    const std::uint32_t format = bitmaps_->format;
    std::uint32_t n = 0;
    if (!r.u32(n)) return r.short_error();
    // Metrics and bitmaps are matched by index alone, so the counts must agree. This also bounds
    // the offsets' memory by a count already checked.
    if (n != metrics_of_.size())
      return FontError::at_byte(r.at() - 4, "the bitmaps table has " + std::to_string(n) +
                                                " glyphs, the metrics table " +
                                                std::to_string(metrics_of_.size()));
    std::vector<std::uint32_t> offsets(n);
    for (std::uint32_t& o : offsets)
      if (!r.u32(o)) return r.short_error();
    std::uint32_t sizes[4];
    for (std::uint32_t& s : sizes)
      if (!r.u32(s)) return r.short_error();
    // The table gives four data sizes, one for each row padding, and the format's low two bits
    // choose: 2 takes sizes[2] and, below, a padding of 4 bytes.
    const std::size_t size = sizes[format & 3];
    if (!r.has(size)) return r.short_error();
    const std::size_t data_at = r.at();
    // The bitmaps in the top-bit-first, first-byte-first order the rest
    // of kvtconv uses: bits turned where the font stores the low bit
    // first, and each scan unit's bytes turned where its byte order is not
    // its bit order, as the X server does.
    std::vector<std::uint8_t> data(file_.begin() + static_cast<std::ptrdiff_t>(data_at),
                                   file_.begin() + static_cast<std::ptrdiff_t>(data_at + size));
    const bool bit_msb = (format & pcf_bit_msb_first) != 0;
    const bool byte_msb = (format & pcf_byte_msb_first) != 0;
    if (!bit_msb)
      for (std::uint8_t& b : data) b = reversed(b);
    const std::size_t unit = std::size_t{1} << ((format >> 4) & 3);
    // A unit of four bytes A B C D becomes D C B A. Bytes at the end that do not fill a unit stay
    // as they are.
    if (bit_msb != byte_msb && unit > 1)
      for (std::size_t at = 0; at + unit <= data.size(); at += unit)
        std::reverse(data.begin() + static_cast<std::ptrdiff_t>(at),
                     data.begin() + static_cast<std::ptrdiff_t>(at + unit));
    const std::size_t pad = std::size_t{1} << (format & 3);
    out_.boxed.resize(n);
    out_.bits.reserve(size);
    for (std::uint32_t g = 0; g < n; ++g) {
      const Metric& m = metrics_of_[g];
      const long long w = static_cast<long long>(m.right) - m.left;
      const long long h = static_cast<long long>(m.ascent) + m.descent;
      if (w < 0 || h < 0)
        return FontError::at_byte(
            m.at, "glyph " + std::to_string(g) + "'s metrics give it a negative width or height");
      // The bytes that hold ink, without padding: a glyph 9 wide has rows of 2 bytes, which a
      // padding of 4 spaces 4 bytes apart.
      const std::size_t row = (static_cast<std::size_t>(w) + 7) / 8;
      const std::size_t stride = (row + pad - 1) / pad * pad;
      // The offset is tested first, so that size - offsets[g] cannot wrap. The error points at the
      // glyph's entry in the offset list, going back from the data over the four sizes and the
      // remaining entries: for glyph 1 of 3, 16 + 8 bytes.
      if (offsets[g] > size || static_cast<std::size_t>(h) * stride > size - offsets[g])
        return FontError::at_byte(
            data_at - 16 - std::size_t{4} * (n - g),
            "glyph " + std::to_string(g) + "'s bitmap does not lie inside the bitmaps table");
      BoxedGlyph& b = out_.boxed[g];
      b.box_width = static_cast<int>(w);
      b.box_height = static_cast<int>(h);
      b.x_offset = m.left;
      b.y_offset = -m.descent;
      // Taken before the rows are appended, so it is where they start. Only the ink bytes are
      // copied, which leaves the rows without padding.
      b.bits_offset = out_.bits.size();
      // Holds a byte offset in the file here, not a line number, as at_byte tells.
      b.line = data_at + offsets[g];
      b.at_byte = true;
      for (long long y = 0; y < h; ++y) {
        const auto* src = data.data() + offsets[g] + static_cast<std::size_t>(y) * stride;
        out_.bits.insert(out_.bits.end(), src, src + row);
      }
    }
    return {};
  }

  // The cell: the font's bounds as its accelerators give them, or, where
  // it has none, as its glyphs' metrics make them.
  FontError read_bounds() {
    int left = 0, right = 0, ascent = 0, descent = 0;
    // The BDF accelerators are preferred where the font has both tables.
    const std::optional<Table>& accel = bdf_accelerators_ ? bdf_accelerators_ : accelerators_;
    if (accel) {
      TableReader r(file_, *accel, "accelerators");
      r.skip(8);  // the flags
      std::uint32_t font_ascent = 0, font_descent = 0, overlap = 0;
      // Read only to reach the bounds behind them; the cell comes from the bounds.
      if (!r.u32(font_ascent) || !r.u32(font_descent) || !r.u32(overlap)) return r.short_error();
      Metric minb, maxb;
      int attributes = 0;
      for (Metric* m : {&minb, &maxb})
        if (!r.s16(m->left) || !r.s16(m->right) || !r.s16(m->width) || !r.s16(m->ascent) ||
            !r.s16(m->descent) || !r.s16(attributes))
          return r.short_error();
      // The least left with the greatest right, ascent and descent makes a box that encloses the
      // glyphs.
      left = minb.left;
      right = maxb.right;
      ascent = maxb.ascent;
      descent = maxb.descent;
    } else {
      left = right = ascent = descent = 0;
      // The first glyph sets the bounds outright. Starting from 0 would stretch the cell to the
      // origin even where no glyph reaches it.
      bool first = true;
      for (const Metric& m : metrics_of_) {
        left = first ? m.left : std::min(left, m.left);
        right = first ? m.right : std::max(right, m.right);
        ascent = first ? m.ascent : std::max(ascent, m.ascent);
        descent = first ? m.descent : std::max(descent, m.descent);
        first = false;
      }
    }
    const long long w = static_cast<long long>(right) - left;
    const long long h = static_cast<long long>(ascent) + descent;
    // Bounds of left -1, right 7, ascent 10 and descent 3 give a cell of 8x13 with its lower left
    // corner at -1, -3.
    if (w <= 0 || h <= 0)
      return FontError::at_byte(accel ? accel->at : metrics_->at,
                                "the font's bounds give it no cell (" + std::to_string(w) + "x" +
                                    std::to_string(h) + ")");
    out_.width = static_cast<unsigned>(w);
    out_.height = static_cast<unsigned>(h);
    out_.cell_x = left;
    out_.cell_y = -descent;
    return {};
  }

  FontError read_encodings() {
    TableReader r(file_, *encodings_, "encodings");
    int min2 = 0, max2 = 0, min1 = 0, max1 = 0, default_char = 0;
    if (!r.s16(min2) || !r.s16(max2) || !r.s16(min1) || !r.s16(max1) || !r.s16(default_char))
      return r.short_error();
    // With both ranges inside 0 to 255, the loops below visit at most 65536 codes.
    if (min2 < 0 || min2 > max2 || max2 > 255 || min1 < 0 || min1 > max1 || max1 > 255)
      return FontError::at_byte(encodings_->at + 4,
                                "the encodings table's code ranges are not ranges of bytes");
    XEncodings codes(out_, have_registry_, registry_, encoding_);
    // The entries lie row by row with the low byte running fastest, and a code is high byte * 256
    // + low byte: 0x25 and 0x00 give 9472.
    for (int b1 = min1; b1 <= max1; ++b1) {
      for (int b2 = min2; b2 <= max2; ++b2) {
        const std::size_t at = r.at();
        std::uint32_t index = 0;
        if (!r.u16(index)) return r.short_error();
        // Marks a code without a glyph. It must be tested before the range check, which would take
        // it for a bad index.
        if (index == 0xFFFF) continue;
        if (index >= metrics_of_.size())
          return FontError::at_byte(at, "code " + std::to_string(b1 * 256 + b2) + " names glyph " +
                                            std::to_string(index) + " of " +
                                            std::to_string(metrics_of_.size()));
        codes.add(b1 * 256 + b2, index);
      }
    }
    codes.finish();
    // A DEFAULT_CHAR property takes precedence over the table's own default, and a negative value
    // there counts as none.
    if (!default_code_ && default_char != 0xFFFF && default_char >= 0) default_code_ = default_char;
    if (default_code_) out_.names.default_char = codes.character_of(*default_code_);
    // The descent is given only where the baseline lies within the cell or on its edge: cell_y -3
    // in a cell 13 high gives 3, while a cell wholly above the baseline gives none.
    if (out_.cell_y <= 0 && -static_cast<long long>(out_.cell_y) <= out_.height)
      out_.names.descent = -out_.cell_y;
    out_.kind = "PCF";
    out_.glyph_count = metrics_of_.size();
    return {};
  }

  std::span<const std::uint8_t> file_;
  SourceFont& out_;
  std::optional<Table> properties_, metrics_, bitmaps_, encodings_, bdf_accelerators_,
      accelerators_;
  std::vector<Metric> metrics_of_;
  // Tells a font without a registry from one whose registry is an empty string.
  bool have_registry_ = false;
  // A code in the font's own encoding, which read_encodings() turns into a character once the
  // codes are known.
  std::optional<long long> default_code_;  // DEFAULT_CHAR
  std::string registry_, encoding_;
};

}  // namespace

// The size test comes first, so a shorter file is simply no PCF. read_pcf() does not look at these
// four bytes itself.
bool is_pcf(std::span<const std::uint8_t> b) {
  return b.size() >= 4 && b[0] == 0x01 && b[1] == 'f' && b[2] == 'c' && b[3] == 'p';
}

// Taking the file by value keeps the bytes alive while the reader views them. Properties and bits
// are appended to what the output holds, so it should come in fresh.
FontError read_pcf(std::vector<std::uint8_t> file, SourceFont& out) {
  return PcfReader(file, out).read();
}

}  // namespace kvt::conv
