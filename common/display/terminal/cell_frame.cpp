#include "display/terminal/cell_frame.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "display/half_block.h"
#include "display/vga_palette.h"
#include "utf8.h"

namespace kvt {
namespace {

constexpr std::array<CellPattern, 6> by_density = {CellPattern::spaces,    CellPattern::half_blocks,
                                                   CellPattern::quadrants, CellPattern::sextants,
                                                   CellPattern::octants,   CellPattern::braille};

// Quadrant characters indexed by a mask: bit 0 upper left, 1 upper right,
// 2 lower left, 3 lower right.
constexpr std::array<char32_t, 16> quadrant_chars = {
    U' ',      U'\u2598', U'\u259D', U'\u2580', U'\u2596', U'\u258C', U'\u259E', U'\u259B',
    U'\u2597', U'\u259A', U'\u2590', U'\u259C', U'\u2584', U'\u2599', U'\u259F', U'\u2588'};

// Braille dot bits for pixel (x, y) of a 2x4 cell.
constexpr int braille_bit[4][2] = {{0x01, 0x08}, {0x02, 0x10}, {0x04, 0x20}, {0x40, 0x80}};

// The sextants and octants take a mask of their pixels row by row, bit
// (2 * y + x), as Unicode numbers their parts. Each set leaves out the
// patterns an older character has: blank, full, the halves (and for the
// octants the quadrants and the lower quarters); the rest follow in the
// order of their masks.
constexpr int left_column_2x3 = 0b010101;
constexpr int right_column_2x3 = 0b101010;

char32_t sextant_char(int mask) {
  switch (mask) {
    case 0:
      return U' ';
    case 0b111111:
      return full_block;
    case left_column_2x3:
      return U'\u258C';
    case right_column_2x3:
      return U'\u2590';
    default:
      return static_cast<char32_t>(0x1FB00 + mask - 1 - (mask > left_column_2x3 ? 1 : 0) -
                                   (mask > right_column_2x3 ? 1 : 0));
  }
}

// An octant mask as a quadrant mask (bit 0 upper left, 1 upper right, 2
// lower left, 3 lower right) where it is made of whole quadrants.
std::optional<int> as_quadrants(int mask) {
  int q = 0;
  for (int i = 0; i < 4; ++i) {
    // Quadrant i covers octant bits at rows 2*(i/2), +1 and column i%2.
    const int bits = (1 << ((i / 2) * 4 + i % 2)) | (1 << ((i / 2) * 4 + 2 + i % 2));
    if ((mask & bits) == bits)
      q |= 1 << i;
    else if ((mask & bits) != 0)
      return std::nullopt;
  }
  return q;
}

constexpr int lower_quarter = 0b11000000;
constexpr int lower_three_quarters = 0b11111100;

// The patterns left out of the octants that are drawn by their opposite:
// the upper quarters (their characters are from a set fewer terminals
// draw), one octant in a corner and the middle of a column.
constexpr std::array<int, 8> drawn_inverted = {0b00000011, 0b00111111, 0b00000001, 0b00000010,
                                               0b01000000, 0b10000000, 0b00010100, 0b00101000};

bool no_octant_of_its_own(int mask) {
  return as_quadrants(mask) || mask == lower_quarter || mask == lower_three_quarters ||
         std::find(drawn_inverted.begin(), drawn_inverted.end(), mask) != drawn_inverted.end();
}

// Each octant mask's character, and whether it is drawn inverted.
struct OctantCell {
  char32_t ch;
  bool inverted;
};

const std::array<OctantCell, 256>& octant_cells() {
  static const std::array<OctantCell, 256> table = [] {
    std::array<OctantCell, 256> t{};
    char32_t next = 0x1CD00;
    for (int mask = 0; mask < 256; ++mask) {
      if (!no_octant_of_its_own(mask))
        t[mask] = {next++, false};
      else if (auto q = as_quadrants(mask))
        t[mask] = {quadrant_chars[*q], false};
      else if (mask == lower_quarter)
        t[mask] = {U'\u2582', false};
      else if (mask == lower_three_quarters)
        t[mask] = {U'\u2586', false};
    }
    // The opposites are all octants or lower quarters, known by now.
    for (int mask : drawn_inverted) t[mask] = {t[~mask & 0xFF].ch, true};
    return t;
  }();
  return table;
}

void append_number(std::string& out, int n) { out += std::to_string(n); }

int distance(const Rgb& a, const Rgb& b) {
  auto d = [](int x, int y) { return (x - y) * (x - y); };
  return d(a.r, b.r) + d(a.g, b.g) + d(a.b, b.b);
}

// For each palette index, the standard colour (0-7 normal, 8-15 bright,
// in SGR order) that shows it: the text colour with the same RGB where
// there is one, else the nearest. The text colours number blue as 1 and
// red as 4; SGR the other way round.
const std::array<int, 256>& standard_colours() {
  static const std::array<int, 256> table = [] {
    std::array<int, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = nearest_text_colour(static_cast<std::uint8_t>(i));
    return t;
  }();
  return table;
}

// The RGB of the fixed colours 16-255 that 256-colour terminals share:
// a 6x6x6 cube and a grey ramp. (0-15 differ from terminal to terminal.)
Rgb fixed_colour(int n) {
  constexpr int cube[6] = {0, 95, 135, 175, 215, 255};
  if (n >= 232) {
    auto g = static_cast<std::uint8_t>(8 + 10 * (n - 232));
    return {g, g, g};
  }
  n -= 16;
  return {static_cast<std::uint8_t>(cube[n / 36]), static_cast<std::uint8_t>(cube[n / 6 % 6]),
          static_cast<std::uint8_t>(cube[n % 6])};
}

const std::array<int, 256>& indexed_colours() {
  static const std::array<int, 256> table = [] {
    std::array<int, 256> t{};
    const auto& pal = vga_palette();
    for (int i = 0; i < 256; ++i) {
      int best = 16;
      for (int n = 17; n < 256; ++n)
        if (distance(pal[i], fixed_colour(n)) < distance(pal[i], fixed_colour(best))) best = n;
      t[i] = best;
    }
    return t;
  }();
  return table;
}

void append_colour(std::string& out, std::uint8_t index, bool background, ColourDepth depth) {
  out += "\x1b[";
  out += colour_code(index, background, depth);
  out += 'm';
}

// Writes cells, emitting colour changes only where the colour differs
// from the one in force, and skipping runs of blank cells on a line that
// was erased to black.
class CellWriter {
 public:
  CellWriter(std::string& out, ColourDepth depth) : out_(out), depth_(depth) {}
  void cell(char32_t ch, std::uint8_t fg, std::uint8_t bg) {
    if (ch != U' ' && fg != fg_) {
      append_colour(out_, fg, false, depth_);
      fg_ = fg;
    }
    set_background(bg);
    append_utf8(out_, ch);
  }
  void set_background(std::uint8_t bg) {
    if (bg != bg_) {
      append_colour(out_, bg, true, depth_);
      bg_ = bg;
    }
  }
  void start() {
    out_ += "\x1b[0m";
    fg_ = -1;
    bg_ = -1;
    set_background(0);
  }

 private:
  std::string& out_;
  ColourDepth depth_;
  int fg_ = -1;
  int bg_ = -1;
};

struct CellInk {
  char32_t ch;
  std::uint8_t fg;
  std::uint8_t bg;
  bool blank() const { return ch == U' ' && bg == 0; }
};

CellInk cell_at(const Screen& screen, CellPattern pattern, PatternSize s, int c, int r) {
  const int x0 = c * s.width;
  const int y0 = r * s.height;
  switch (pattern) {
    case CellPattern::spaces:
      return {U' ', 0, screen.pixel(x0, y0)};
    case CellPattern::half_blocks: {
      const HalfBlock h = half_block(screen.pixel(x0, y0), screen.pixel(x0, y0 + 1));
      return {h.symbol, h.text, h.background};
    }
    case CellPattern::quadrants:
    case CellPattern::braille:
    case CellPattern::sextants:
    case CellPattern::octants:
      break;
  }
  int mask = 0;
  std::uint8_t colour = 0;
  for (int dy = 0; dy < s.height; ++dy) {
    for (int dx = 0; dx < s.width; ++dx) {
      std::uint8_t v = screen.pixel(x0 + dx, y0 + dy);
      if (v == 0) continue;
      if (colour == 0) colour = v;
      mask |= pattern == CellPattern::braille ? braille_bit[dy][dx] : 1 << (dy * 2 + dx);
    }
  }
  if (mask == 0) return {U' ', 0, 0};
  switch (pattern) {
    case CellPattern::quadrants:
      return {quadrant_chars[mask], colour, 0};
    case CellPattern::sextants:
      return {sextant_char(mask), colour, 0};
    case CellPattern::octants: {
      const OctantCell o = octant_cells()[mask];
      return o.inverted ? CellInk{o.ch, 0, colour} : CellInk{o.ch, colour, 0};
    }
    default:
      return {static_cast<char32_t>(0x2800 + mask), colour, 0};
  }
}

void move_to(std::string& out, int row, int col) {
  out += "\x1b[";
  append_number(out, row);
  if (col > 1) {
    out += ';';
    append_number(out, col);
  }
  out += 'H';
}

// A run of blank cells longer than this is stepped over with a cursor move.
constexpr int blank_run_to_skip = 4;

}  // namespace

PatternSize pattern_size(CellPattern pattern) {
  switch (pattern) {
    case CellPattern::spaces:
      return {1, 1};
    case CellPattern::half_blocks:
      return {1, 2};
    case CellPattern::quadrants:
      return {2, 2};
    case CellPattern::braille:
    case CellPattern::octants:
      return {2, 4};
    case CellPattern::sextants:
      return {2, 3};
  }
  return {2, 4};
}

std::string colour_code(std::uint8_t index, bool background, ColourDepth depth) {
  switch (depth) {
    case ColourDepth::standard16: {
      int n = standard_colours()[index];
      return std::to_string((n < 8 ? 30 : 90) + (background ? 10 : 0) + (n & 7));
    }
    case ColourDepth::indexed256:
      return (background ? "48;5;" : "38;5;") + std::to_string(indexed_colours()[index]);
    case ColourDepth::direct24:
      break;
  }
  const Rgb& c = vga_palette()[index];
  return (background ? "48;2;" : "38;2;") + std::to_string(c.r) + ';' + std::to_string(c.g) + ';' +
         std::to_string(c.b);
}

CellPattern choose_pattern(const Screen& screen, int cols, int rows, CellPatterns allowed) {
  int max_x = -1;
  int max_y = -1;
  for (std::size_t y = 0; y < Screen::height; ++y) {
    const std::uint8_t* row = &screen.bytes[y * Screen::width];
    for (std::size_t x = Screen::width; x-- > 0;) {
      if (row[x] != 0) {
        max_x = std::max(max_x, static_cast<int>(x));
        max_y = static_cast<int>(y);
        break;
      }
    }
  }
  std::optional<CellPattern> densest;
  const auto area = [](CellPattern p) { return pattern_size(p).width * pattern_size(p).height; };
  for (CellPattern p : by_density) {
    if ((allowed & pattern_bit(p)) == 0) continue;
    if (!densest || area(p) > area(*densest)) densest = p;
    PatternSize s = pattern_size(p);
    if (max_x < 0 || (max_x / s.width < cols && max_y / s.height < rows)) return p;
  }
  return densest.value_or(CellPattern::spaces);
}

std::string encode_frame(const Screen& screen, CellPattern pattern, int cols, int rows,
                         ColourDepth depth, bool erase_is_black) {
  const PatternSize s = pattern_size(pattern);
  const int shown_cols = std::min(cols, static_cast<int>(Screen::width) / s.width);
  const int shown_rows = std::min(rows, static_cast<int>(Screen::height) / s.height);

  std::string out;
  out.reserve(static_cast<std::size_t>(shown_cols + 64) * static_cast<std::size_t>(shown_rows));
  CellWriter w(out, depth);
  w.start();
  std::vector<CellInk> line(static_cast<std::size_t>(std::max(shown_cols, 0)));
  for (int r = 0; r < shown_rows; ++r) {
    int last_lit = -1;
    for (int c = 0; c < shown_cols; ++c) {
      line[static_cast<std::size_t>(c)] = cell_at(screen, pattern, s, c, r);
      if (!line[static_cast<std::size_t>(c)].blank()) last_lit = c;
    }
    move_to(out, r + 1, 1);
    w.set_background(0);
    if (!erase_is_black) {
      // Every cell of the picture written, its black too; the line past
      // it erased as the terminal erases.
      for (int c = 0; c < shown_cols; ++c) {
        const CellInk& k = line[static_cast<std::size_t>(c)];
        w.cell(k.ch, k.fg, k.bg);
      }
      if (shown_cols < cols) {
        w.set_background(0);
        out += "\x1b[K";
      }
      continue;
    }
    // The whole line is erased to black first; then only what is lit is
    // written, stepping over long runs of blank cells.
    out += "\x1b[K";
    for (int c = 0; c <= last_lit;) {
      int run = 0;
      while (c + run <= last_lit &&
             line[static_cast<std::size_t>(c) + static_cast<std::size_t>(run)].blank())
        ++run;
      if (run > blank_run_to_skip) {
        out += "\x1b[";
        append_number(out, run);
        out += 'C';
        c += run;
        continue;
      }
      const CellInk& k = line[static_cast<std::size_t>(c)];
      w.cell(k.ch, k.fg, k.bg);
      ++c;
    }
  }
  if (shown_rows < rows) {
    move_to(out, shown_rows + 1, 1);
    w.set_background(0);
    out += "\x1b[J";
  }
  return out;
}

}  // namespace kvt
