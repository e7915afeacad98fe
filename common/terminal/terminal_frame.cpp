/*
 * Encodes the screen as one string of 24-bit colour sequences and characters for a text terminal.
 * choose_pattern measures how far the lit pixels reach and picks how many pixels a cell covers;
 * encode_frame then walks the cells row by row and passes each one to CellWriter. Cursor moves go
 * straight into the same string, which CellWriter holds by reference, so the order of the appends
 * is the order the terminal sees.
 */
#include "terminal_frame.h"

#include <algorithm>
#include <array>

#include "vga_palette.h"

namespace kvt {
namespace {

// Sparsest first: choose_pattern returns the first that fits and falls back on the last.
constexpr std::array<CellPattern, 3> by_density = {CellPattern::half_blocks, CellPattern::quadrants,
                                                   CellPattern::braille};

// Quadrant characters indexed by a mask: bit 0 upper left, 1 upper right,
// 2 lower left, 3 lower right.
constexpr std::array<char32_t, 16> quadrant_chars = {
    U' ',      U'\u2598', U'\u259D', U'\u2580', U'\u2596', U'\u258C', U'\u259E', U'\u259B',
    U'\u2597', U'\u259A', U'\u2590', U'\u259C', U'\u2584', U'\u2599', U'\u259F', U'\u2588'};

// Braille dot bits for pixel (x, y) of a 2x4 cell.
constexpr int braille_bit[4][2] = {{0x01, 0x08}, {0x02, 0x10}, {0x04, 0x20}, {0x40, 0x80}};

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

void append_number(std::string& out, int n) { out += std::to_string(n); }

// sgr_base is 38 for the foreground and 48 for the background; the 2 announces red, green and blue
// values.
void append_colour(std::string& out, int sgr_base, std::uint8_t index) {
  const Rgb& c = vga_palette()[index];
  out += "\x1b[";
  append_number(out, sgr_base);
  out += ";2;";
  append_number(out, c.r);
  out += ';';
  append_number(out, c.g);
  out += ';';
  append_number(out, c.b);
  out += 'm';
}

// Writes cells, emitting colour changes only where the colour differs
// from the one in force.
class CellWriter {
 public:
  explicit CellWriter(std::string& out) : out_(out) {}
  void cell(char32_t ch, std::uint8_t fg, std::uint8_t bg) {
    // A space shows no foreground, so a new one is held back until a character needs it.
    if (ch != U' ' && fg != fg_) {
      append_colour(out_, 38, fg);
      fg_ = fg;
    }
    if (bg != bg_) {
      append_colour(out_, 48, bg);
      bg_ = bg;
    }
    append_utf8(out_, ch);
  }
  void start() {
    out_ += "\x1b[0m";
    // The background is set to palette entry 0 outright because a terminal's own default need not
    // be black. With fg_ at -1, which equals no index, the first drawn character sends its colour.
    append_colour(out_, 48, 0);
    bg_ = 0;
    fg_ = -1;
  }

 private:
  std::string& out_;
  int fg_ = -1;
  int bg_ = -1;
};

}  // namespace

PatternSize pattern_size(CellPattern pattern) {
  switch (pattern) {
    case CellPattern::half_blocks:
      return {1, 2};
    case CellPattern::quadrants:
      return {2, 2};
    case CellPattern::braille:
      return {2, 4};
  }
  return {2, 4};
}

CellPattern choose_pattern(const Screen& screen, int cols, int rows) {
  int max_x = -1;
  int max_y = -1;
  for (std::size_t y = 0; y < Screen::height; ++y) {
    const std::uint8_t* row = &screen.bytes[y * Screen::width];
    // Scanning from the right, the first lit pixel is the row's furthest, so the rest can be
    // skipped.
    for (std::size_t x = Screen::width; x-- > 0;) {
      if (row[x] != 0) {
        max_x = std::max(max_x, static_cast<int>(x));
        max_y = static_cast<int>(y);
        break;
      }
    }
  }
  for (CellPattern p : by_density) {
    PatternSize s = pattern_size(p);
    // A pixel at (319, 199) needs 320 by 100 cells in half blocks, 160 by 100 in quadrants and 160
    // by 50 in braille. An empty screen takes the first pattern.
    if (max_x < 0 || (max_x / s.width < cols && max_y / s.height < rows)) return p;
  }
  return by_density.back();
}

std::string encode_frame(const Screen& screen, CellPattern pattern, int cols, int rows) {
  const PatternSize s = pattern_size(pattern);
  const int shown_cols = std::min(cols, static_cast<int>(Screen::width) / s.width);
  const int shown_rows = std::min(rows, static_cast<int>(Screen::height) / s.height);

  std::string out;
  out.reserve(static_cast<std::size_t>(shown_cols + 64) * static_cast<std::size_t>(shown_rows));
  CellWriter w(out);
  w.start();
  for (int r = 0; r < shown_rows; ++r) {
    out += "\x1b[";
    append_number(out, r + 1);
    out += ";1H";
    const int y0 = r * s.height;
    for (int c = 0; c < shown_cols; ++c) {
      const int x0 = c * s.width;
      if (pattern == CellPattern::half_blocks) {
        std::uint8_t top = screen.pixel(x0, y0);
        std::uint8_t bottom = screen.pixel(x0, y0 + 1);
        if (top == 0 && bottom == 0) {
          w.cell(U' ', 0, 0);
        } else if (bottom == 0) {
          w.cell(U'\u2580', top, 0);
        } else if (top == 0) {
          w.cell(U'\u2584', bottom, 0);
        } else if (top == bottom) {
          w.cell(U'\u2588', top, 0);
        } else {
          // Foreground and background carry one pixel each, so this pattern alone keeps two lit
          // colours in a cell.
          w.cell(U'\u2580', top, bottom);
        }
        continue;
      }
      int mask = 0;
      std::uint8_t colour = 0;
      for (int dy = 0; dy < s.height; ++dy) {
        for (int dx = 0; dx < s.width; ++dx) {
          std::uint8_t v = screen.pixel(x0 + dx, y0 + dy);
          if (v == 0) continue;
          if (colour == 0) colour = v;
          // Quadrants count bits row by row: upper left and lower right lit give 1 | 8 = 9, which
          // is U+259A. Braille adds its mask to 0x2800, up to 0x28FF.
          mask |= pattern == CellPattern::quadrants ? 1 << (dy * 2 + dx) : braille_bit[dy][dx];
        }
      }
      char32_t ch = mask == 0                           ? U' '
                    : pattern == CellPattern::quadrants ? quadrant_chars[mask]
                                                        : static_cast<char32_t>(0x2800 + mask);
      w.cell(ch, colour, 0);
    }
    if (shown_cols < cols) out += "\x1b[K";
  }
  if (shown_rows < rows) {
    out += "\x1b[";
    append_number(out, shown_rows + 1);
    out += ";1H\x1b[J";
  }
  return out;
}

}  // namespace kvt
