/*
 * Turns the 320x200 screen into coloured character cells for a console, and those cells into one
 * string of escape sequences. The symbols the console has decide how many pixels a cell covers and
 * which character draws them. encode_console_frame takes its cells from console_cells and writes
 * them row by row. Foregrounds run from 0 to 15 but backgrounds only from 0 to 7, which shapes the
 * choice for cells of two colours.
 */
#include "console_cells.h"

#include <algorithm>

#include "vga_palette.h"

namespace kvt {
namespace {

constexpr char32_t upper_half = U'\u2580';
constexpr char32_t lower_half = U'\u2584';
constexpr char32_t full_block = U'\u2588';

bool has(std::span<const char32_t> symbols, char32_t c) {
  return std::find(symbols.begin(), symbols.end(), c) != symbols.end();
}

// Swaps bits 0 and 2 and keeps green (2) and brightness (8): blue 1 becomes 4, bright red 12
// becomes 9.
ConsoleColour to_sgr_order(int vga) {
  return (vga & 8) | ((vga & 1) << 2) | (vga & 2) | ((vga & 4) >> 2);
}

// The nearest of the first n palette entries (the text colours) to entry i,
// as the console's SGR number: the palette holds blue in bit 0 and red in
// bit 2, the SGR codes the other way round.
ConsoleColour nearest(std::uint8_t index, int n) {
  const auto& p = vga_palette();
  int best = 0;
  long best_distance = -1;
  for (int k = 0; k < n; ++k) {
    long dr = p[index].r - p[k].r;
    long dg = p[index].g - p[k].g;
    long db = p[index].b - p[k].b;
    long d = dr * dr + dg * dg + db * db;
    // The strict comparison keeps the lowest index among equally near entries; -1 means nothing
    // has been measured yet.
    if (best_distance < 0 || d < best_distance) {
      best = k;
      best_distance = d;
    }
  }
  return to_sgr_order(best);
}

// Knows a one-byte and a three-byte form only, so c must lie below 0x80 or from 0x800 to 0xFFFF,
// as the space and the blocks do.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

ConsoleCell half_block_cell(std::uint8_t top, std::uint8_t bottom) {
  if (top == 0 && bottom == 0) return {};
  if (bottom == 0) return {upper_half, console_foreground(top), 0};
  if (top == 0) return {lower_half, console_foreground(bottom), 0};
  ConsoleColour t = console_foreground(top);
  ConsoleColour b = console_foreground(bottom);
  if (t == b) return {full_block, t, 0};
  // Both halves are lit and differ from here on. A colour below 8 can be the background while the
  // other half is drawn: top 1 over bottom 12 gives 4 and 9, hence a lower half in 9 on 4. Of two
  // bright colours the bottom one is dimmed.
  if (b < 8) return {upper_half, t, b};
  if (t < 8) return {lower_half, b, t};
  return {upper_half, t, console_background(bottom)};
}

}  // namespace

ConsoleCapabilities capabilities_from_symbols(std::span<const char32_t> symbols) {
  ConsoleCapabilities caps;
  caps.full_block = has(symbols, full_block) && has(symbols, U' ');
  // Half blocks count only where the full block and the space exist too, since half_block_cell
  // uses them all.
  caps.half_blocks = caps.full_block && has(symbols, upper_half) && has(symbols, lower_half);
  return caps;
}

ConsoleColour console_foreground(std::uint8_t palette_index) { return nearest(palette_index, 16); }

ConsoleColour console_background(std::uint8_t palette_index) {
  // A bright text colour is as far from its dim hue as from grey; keep the
  // hue, and keep dark grey lit rather than black.
  if (palette_index == 8) return 7;
  if (palette_index < 16) return to_sgr_order(palette_index & 7);
  return nearest(palette_index, 8);
}

ConsoleCellSize console_cell_size(ConsoleCapabilities caps) {
  return caps.half_blocks ? ConsoleCellSize{1, 2} : ConsoleCellSize{1, 1};
}

std::vector<ConsoleCell> console_cells(const Screen& screen, ConsoleCapabilities caps, int cols,
                                       int rows) {
  std::vector<ConsoleCell> cells(static_cast<std::size_t>(std::max(cols, 0)) *
                                 static_cast<std::size_t>(std::max(rows, 0)));
  const ConsoleCellSize s = console_cell_size(caps);
  // With half blocks the picture takes 320 columns and 100 rows, otherwise 320 by 200. Cells
  // beyond it keep their default value.
  const int shown_cols = std::min(cols, static_cast<int>(Screen::width) / s.width);
  const int shown_rows = std::min(rows, static_cast<int>(Screen::height) / s.height);
  for (int r = 0; r < shown_rows; ++r) {
    for (int c = 0; c < shown_cols; ++c) {
      ConsoleCell& cell = cells[static_cast<std::size_t>(r) * static_cast<std::size_t>(cols) +
                                static_cast<std::size_t>(c)];
      const auto x = static_cast<std::size_t>(c), y = static_cast<std::size_t>(r);
      const std::uint8_t v = screen.pixel(x * static_cast<std::size_t>(s.width),
                                          y * static_cast<std::size_t>(s.height));
      if (caps.half_blocks) {
        cell = half_block_cell(
            v, screen.pixel(static_cast<std::size_t>(c), static_cast<std::size_t>(r) * 2 + 1));
      } else if (v == 0) {
        cell = {};
      } else if (caps.full_block) {
        cell = {full_block, console_foreground(v), 0};
      } else {
        // Without a full block the pixel shows as the background of a space, so it has eight
        // colours to choose from, not sixteen.
        cell = {U' ', 7, console_background(v)};
      }
    }
  }
  return cells;
}

std::string encode_console_frame(const Screen& screen, ConsoleCapabilities caps, int cols,
                                 int rows) {
  const std::vector<ConsoleCell> cells = console_cells(screen, caps, cols, rows);
  std::string out = "\x1b[0m";
  int fg = 7;
  int bg = 0;
  for (int r = 0; r < rows; ++r) {
    out += "\x1b[" + std::to_string(r + 1) + ";1H";
    // Blank cells at the end of the row are left to one erase.
    int used = cols;
    while (used > 0 && cells[static_cast<std::size_t>(r * cols + used - 1)] == ConsoleCell{})
      --used;
    for (int c = 0; c < used; ++c) {
      const ConsoleCell& cell = cells[static_cast<std::size_t>(r) * static_cast<std::size_t>(cols) +
                                      static_cast<std::size_t>(c)];
      // A space shows no text colour, so it keeps the one in force.
      const int want_fg = cell.symbol == U' ' ? fg : cell.foreground;
      if (want_fg != fg || cell.background != bg) {
        fg = want_fg;
        bg = cell.background;
        // Bright foregrounds are sent as bold plus the low three bits: 9 on 4 becomes 1;31;44. The
        // 22 takes bold off again.
        out += fg >= 8 ? "\x1b[1;" : "\x1b[22;";
        out += std::to_string(30 + (fg & 7)) + ';' + std::to_string(40 + bg) + 'm';
      }
      append_utf8(out, cell.symbol);
    }
    if (used < cols) {
      // The Linux console erases with the current background, so a coloured one is reset first, or
      // it would fill the rest of the row.
      if (bg != 0) {
        out += "\x1b[0m";
        fg = 7;
        bg = 0;
      }
      out += "\x1b[K";
    }
  }
  return out + "\x1b[0m";
}

}  // namespace kvt
