#include "terminal_grid.h"

#include <algorithm>
#include <array>

namespace kvt::test {
namespace {

// The numbers of a parameter list into out (whose memory is used again).
void params_of(std::string_view s, std::vector<int>& out) {
  // An absent number is 0 and the list is never empty: "" gives 0 and "1;;3" gives 1, 0, 3. The
  // callers rely on this when they read p[0] unchecked.
  out.clear();
  int v = 0;
  bool any = false;
  for (char c : s) {
    if (c >= '0' && c <= '9') {
      v = v * 10 + (c - '0');
      any = true;
    } else if (c == ';' || c == ':') {
      out.push_back(any ? v : 0);
      v = 0;
      any = false;
    }
  }
  out.push_back(any ? v : 0);
}

std::vector<int> params_of(std::string_view s) {
  std::vector<int> out;
  params_of(s, out);
  return out;
}

void apply_sgr(const std::vector<int>& p, Cell& pen) {
  for (std::size_t i = 0; i < p.size(); ++i) {
    int n = p[i];
    if (n == 0) {
      pen.fg.reset();
      pen.bg.reset();
      pen.faint = false;
    } else if (n == 2 || n == 22) {
      pen.faint = n == 2;
    } else if ((n == 38 || n == 48) && i + 1 < p.size()) {
      std::optional<Rgb>& slot = n == 38 ? pen.fg : pen.bg;
      // The numbers that belong to the colour are skipped after use. In 38;5;2 the 2 would
      // otherwise be read as a code of its own and turn faint on.
      if (p[i + 1] == 2 && i + 4 < p.size()) {
        slot = Rgb{static_cast<std::uint8_t>(p[i + 2]), static_cast<std::uint8_t>(p[i + 3]),
                   static_cast<std::uint8_t>(p[i + 4])};
        i += 4;
      } else if (p[i + 1] == 5 && i + 2 < p.size()) {
        slot = indexed_colour(std::clamp(p[i + 2], 0, 255));
        i += 2;
      }
    } else if (n >= 30 && n <= 37) {
      pen.fg = standard_colour(n - 30);
    } else if (n >= 90 && n <= 97) {
      // The bright colours are 8 to 15, so 91 becomes 9.
      pen.fg = standard_colour(n - 90 + 8);
    } else if (n >= 40 && n <= 47) {
      pen.bg = standard_colour(n - 40);
    } else if (n >= 100 && n <= 107) {
      pen.bg = standard_colour(n - 100 + 8);
    } else if (n == 39) {
      pen.fg.reset();
    } else if (n == 49) {
      pen.bg.reset();
    }
  }
}

// A mask from Unicode's name of a 2x4 pattern: its parts, 1-8 row by row.
int parts_mask(std::string_view parts) {
  int mask = 0;
  for (char d : parts) mask |= 1 << (d - '1');
  return mask;
}

// The octants (U+1CD00-U+1CDE5) follow in the order of their masks, but
// for the 26 patterns older characters have, which Unicode leaves out.
std::optional<int> octant_mask_of(char32_t ch) {
  static const std::array<std::pair<char32_t, const char*>, 11> older = {{
      {U'\u2580', "1234"},
      {U'\u2582', "78"},
      {U'\u2584', "5678"},
      {U'\u2586', "345678"},
      {U'\u2588', "12345678"},
      {U'\u258C', "1357"},
      {U'\u2590', "2468"},
      {U'\u2596', "57"},
      {U'\u2597', "68"},
      {U'\u2598', "13"},
      {U'\u259D', "24"},
  }};
  static const std::array<std::pair<char32_t, const char*>, 6> older_quadrants = {{
      {U'\u2599', "135678"},
      {U'\u259A', "1368"},
      {U'\u259B', "123457"},
      {U'\u259C', "123468"},
      {U'\u259E', "2457"},
      {U'\u259F', "245678"},
  }};
  for (const auto& [c, parts] : older)
    if (c == ch) return parts_mask(parts);
  for (const auto& [c, parts] : older_quadrants)
    if (c == ch) return parts_mask(parts);
  if (ch < 0x1CD00 || ch > 0x1CDE5) return std::nullopt;
  static const std::array<const char*, 26> left_out = {
      "",       "1",        "2",    "12",     "13",   "24",     "1234",   "35",    "46",
      "57",     "68",       "7",    "8",      "78",   "5678",   "1357",   "2468",  "123456",
      "345678", "12345678", "2457", "123457", "1368", "123468", "135678", "245678"};
  int index = static_cast<int>(ch - 0x1CD00);
  for (int mask = 0; mask < 256; ++mask) {
    bool out = false;
    for (const char* parts : left_out) out |= parts_mask(parts) == mask;
    if (!out && index-- == 0) return mask;
  }
  return std::nullopt;
}

// The pixels a cell character lights, as a mask in raster order within the cell.
std::optional<int> mask_of(char32_t ch, CellPattern pattern) {
  if (ch == U' ' || ch == 0x2800) return 0;
  switch (pattern) {
    case CellPattern::spaces:
      return std::nullopt;
    case CellPattern::half_blocks:
      if (ch == U'\u2580') return 1;
      if (ch == U'\u2584') return 2;
      if (ch == U'\u2588') return 3;
      return std::nullopt;
    case CellPattern::quadrants: {
      // bit 0 upper left, 1 upper right, 2 lower left, 3 lower right; by
      // code point from U+2580 (0: not a quadrant character)
      static constexpr std::array<int, 32> q = {3,  0,  0, 0, 12, 0, 0, 0,  // U+2580
                                                15, 0,  0, 0, 5,  0, 0, 0,  // U+2588
                                                10, 0,  0, 0, 0,  0, 4, 8,  // U+2590
                                                1,  13, 9, 7, 11, 2, 6, 14};
      if (ch < 0x2580 || ch > 0x259F || q[ch - 0x2580] == 0) return std::nullopt;
      return q[ch - 0x2580];
    }
    case CellPattern::sextants: {
      // Unicode names each sextant by its parts, 1-6 row by row, and leaves
      // out blank, full and the two halves (U+258C, U+2590).
      if (ch == U'\u2588') return 0b111111;
      if (ch == U'\u258C') return 0b010101;
      if (ch == U'\u2590') return 0b101010;
      if (ch < 0x1FB00 || ch > 0x1FB3B) return std::nullopt;
      int mask = static_cast<int>(ch - 0x1FB00) + 1;
      if (mask >= 0b010101) ++mask;
      if (mask >= 0b101010) ++mask;
      return mask;
    }
    case CellPattern::octants:
      return octant_mask_of(ch);
    case CellPattern::braille: {
      if (ch < 0x2800 || ch > 0x28FF) return std::nullopt;
      int dots = static_cast<int>(ch - 0x2800);
      // Braille dots 1-2-3-7 run down the left column, 4-5-6-8 down the right.
      const int bit_of[8][2] = {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}, {0, 3}, {1, 3}};
      int mask = 0;
      for (int b = 0; b < 8; ++b)
        if (dots & (1 << b)) mask |= 1 << (bit_of[b][1] * 2 + bit_of[b][0]);
      return mask;
    }
  }
  return std::nullopt;
}

// A colour never set counts as black, which takes the terminal's default background to be black.
bool is_black(const std::optional<Rgb>& c) { return !c || *c == Rgb{0, 0, 0}; }

}  // namespace

Rgb standard_colour(int n) {
  // Terminal colours have red in bit 0 and blue in bit 2, the VGA palette the other way round, so
  // the two are swapped while green and bright stay: 1, red, becomes 4.
  int vga = (n & 8) | ((n & 1) << 2) | (n & 2) | ((n & 4) >> 2);
  return vga_palette()[static_cast<std::size_t>(vga)];
}

Rgb indexed_colour(int n) {
  if (n < 16) return standard_colour(n);
  if (n >= 232) {
    // The greys run in steps of ten from 8 at 232 to 238 at 255.
    auto g = static_cast<std::uint8_t>(8 + 10 * (n - 232));
    return {g, g, g};
  }
  const std::uint8_t level[6] = {0, 95, 135, 175, 215, 255};
  // What is left is a cube of 6 x 6 x 6. For 208, n is 192: 192 / 36 = 5, 32 % 6 = 2 and 192 % 6 =
  // 0, giving 255, 135, 0.
  n -= 16;
  return {level[n / 36], level[n / 6 % 6], level[n % 6]};
}

std::set<std::string> colour_codes(std::string_view bytes) {
  std::set<std::string> codes;
  for (std::size_t i = bytes.find("\x1b["); i != std::string_view::npos;
       i = bytes.find("\x1b[", i + 1)) {
    std::size_t j = i + 2;
    while (j < bytes.size() && !(bytes[j] >= 0x40 && bytes[j] <= 0x7E)) ++j;
    if (j >= bytes.size() || bytes[j] != 'm') continue;
    std::vector<int> p = params_of(bytes.substr(i + 2, j - i - 2));
    for (std::size_t k = 0; k < p.size(); ++k) {
      int n = p[k];
      // Resets choose no colour and are left out.
      if (n == 0 || n == 39 || n == 49) continue;
      std::string code = std::to_string(n);
      if ((n == 38 || n == 48) && k + 1 < p.size()) {
        // An extended colour stays one entry: "2;38;5;208" gives "2" and "38;5;208". A list cut
        // short gives what there is of it, and k stops at its last number.
        std::size_t more = p[k + 1] == 2 ? 4 : p[k + 1] == 5 ? 2 : 0;
        for (std::size_t m = 1; m <= more && k + m < p.size(); ++m)
          code += ';' + std::to_string(p[k + m]);
        k += std::min(more, p.size() - 1 - k);
      }
      codes.insert(code);
    }
  }
  return codes;
}

Rgb shown_colour(std::uint8_t v, ColourDepth depth) {
  Cell pen;
  apply_sgr(params_of(colour_code(v, false, depth)), pen);
  return pen.fg.value_or(Rgb{0, 0, 0});
}

TerminalGrid play(std::string_view bytes, int cols, int rows) {
  TerminalGrid g;
  play(bytes, cols, rows, g);
  return g;
}

void play(std::string_view bytes, int cols, int rows, TerminalGrid& g) {
  g.cols = cols;
  g.rows = rows;
  g.cells.assign(static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows), Cell{});
  Cell pen;
  std::vector<int> p;
  int x = 0, y = 0;
  auto erase = [&](int from, int to) {
    // Cells are numbered in reading order and to is not included. They take the pen's background,
    // as on a terminal that erases in the current colour. A cursor below the grid erases nothing.
    for (int i = from; i < to; ++i) {
      if (i / cols >= rows) break;
      Cell& c = g.cells[static_cast<std::size_t>(i)];
      c = Cell{};
      c.bg = pen.bg;
    }
  };
  for (std::size_t i = 0; i < bytes.size();) {
    unsigned char b = static_cast<unsigned char>(bytes[i]);
    if (b == 0x1B && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      std::size_t j = i + 2;
      while (j < bytes.size() && !(bytes[j] >= 0x40 && bytes[j] <= 0x7E)) ++j;
      // A sequence cut off by the end of the bytes ends the playing, with the grid as it stands.
      if (j >= bytes.size()) break;
      std::string_view body = bytes.substr(i + 2, j - i - 2);
      char final_byte = bytes[j];
      i = j + 1;
      if (!body.empty() && body[0] == '?') continue;  // modes: not drawn
      params_of(body, p);
      if (final_byte == 'm') {
        apply_sgr(p, pen);
      } else if (final_byte == 'H') {
        // Positions count from 1, and a missing one or 0 means 1: "3;5" is row 2, column 4 here,
        // and an empty list is the top left corner.
        y = std::max(p[0], 1) - 1;
        x = (p.size() > 1 ? std::max(p[1], 1) : 1) - 1;
      } else if (final_byte == 'C') {
        x = std::min(x + std::max(p[0], 1), cols - 1);
      } else if (final_byte == 'K') {
        erase(y * cols + x, (y + 1) * cols);
      } else if (final_byte == 'J') {
        if (p[0] == 0) erase(y * cols + x, rows * cols);
        if (p[0] == 2) erase(0, rows * cols);
      }
      continue;
    }
    if (b == 0x1B) {  // some other escape: skip it and its next byte
      i += 2;
      continue;
    }
    if (b == '\r') {
      x = 0;
      ++i;
      continue;
    }
    if (b == '\n') {
      // A new line also returns to the first column, as a terminal does when its output settings
      // turn "\n" into "\r\n".
      x = 0;
      ++y;
      ++i;
      continue;
    }
    char32_t ch = b;
    // The lead byte of a UTF-8 character tells how many bytes follow and how many of its own bits
    // count. E2 96 80 has two more: 2, then 0x96, then 0x2580.
    int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
    if (extra > 0) ch = b & (0x3F >> extra);
    for (int k = 1; k <= extra && i + k < bytes.size(); ++k)
      ch = (ch << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
    i += 1 + extra;
    if (x >= cols) continue;  // a frame never relies on wrapping
    // Nothing scrolls: text below the last row moves the cursor but is not kept.
    if (y < rows) {
      Cell& c = g.at(x, y);
      c.ch = ch;
      c.fg = pen.fg;
      c.bg = pen.bg;
      c.faint = pen.faint;
    }
    ++x;
  }
}

std::vector<std::string> compare_with_screen(const TerminalGrid& grid, CellPattern pattern,
                                             const Screen& screen, ColourDepth depth) {
  std::vector<std::string> diffs;
  // What each screen byte shows in, found once for the screen.
  std::array<std::optional<Rgb>, 256> colour_of;
  const PatternSize s = pattern_size(pattern);
  // Cells that would reach beyond the screen are not compared, nor is any part of the screen the
  // grid does not cover.
  const int cols = std::min(grid.cols, static_cast<int>(Screen::width) / s.width);
  const int rows = std::min(grid.rows, static_cast<int>(Screen::height) / s.height);
  // The limit of eight is tested between cells, so the last cell looked at still reports all its
  // wrong pixels and the list may grow past it.
  for (int r = 0; r < rows && diffs.size() < 8; ++r) {
    for (int c = 0; c < cols && diffs.size() < 8; ++c) {
      const Cell& cell = grid.at(c, r);
      std::optional<int> mask = mask_of(cell.ch, pattern);
      if (!mask) {
        diffs.push_back("cell " + std::to_string(c) + "," + std::to_string(r) + ": character U+" +
                        std::to_string(static_cast<unsigned>(cell.ch)) + " is no pattern");
        continue;
      }
      for (int dy = 0; dy < s.height; ++dy) {
        for (int dx = 0; dx < s.width; ++dx) {
          const int x = c * s.width + dx, y = r * s.height + dy;
          // The bit number has to follow mask_of's order, row by row within the cell: in a pattern
          // two wide, dx 1 and dy 2 is bit 5.
          const bool shows_fg = (*mask >> (dy * s.width + dx)) & 1;
          const std::optional<Rgb>& shown = shows_fg ? cell.fg : cell.bg;
          const std::uint8_t v =
              screen.pixel(static_cast<std::size_t>(x), static_cast<std::size_t>(y));
          if (v != 0 && !colour_of[v]) colour_of[v] = shown_colour(v, depth);
          // A zero byte may be shown by black or by no colour at all. Any other needs a colour
          // that was set, equals the expected one and is not dimmed by faint.
          const bool ok =
              v == 0 ? is_black(shown) : shown && *shown == *colour_of[v] && !cell.faint;
          if (!ok)
            diffs.push_back("pixel " + std::to_string(x) + "," + std::to_string(y) +
                            (v ? " should be lit" : " should be black"));
        }
      }
    }
  }
  return diffs;
}

}  // namespace kvt::test
