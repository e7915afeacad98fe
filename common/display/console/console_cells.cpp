#include "display/console/console_cells.h"

#include <algorithm>

#include "display/half_block.h"
#include "display/vga_palette.h"
#include "utf8.h"

namespace kvt {
namespace {

bool has(std::span<const char32_t> symbols, char32_t c) {
  return std::find(symbols.begin(), symbols.end(), c) != symbols.end();
}

// The console's text colours 0-7 are its backgrounds too.
ConsoleCell half_block_cell(std::uint8_t top, std::uint8_t bottom) {
  const HalfBlock h =
      half_block(top, bottom, console_foreground, [](ConsoleColour c) { return c < 8; });
  if (h.symbol == U' ') return {};
  // A pixel that goes behind in its own colour is one whose nearest text
  // colour is dim, and the nearest of the dim ones is then that same one.
  return {h.symbol, console_foreground(h.text), console_background(h.background)};
}

}  // namespace

ConsoleCapabilities capabilities_from_symbols(std::span<const char32_t> symbols) {
  ConsoleCapabilities caps;
  caps.full_block = has(symbols, full_block) && has(symbols, U' ');
  caps.half_blocks =
      caps.full_block && has(symbols, upper_half_block) && has(symbols, lower_half_block);
  return caps;
}

ConsoleColour console_foreground(std::uint8_t palette_index) {
  return static_cast<ConsoleColour>(nearest_text_colour(palette_index, 16));
}

ConsoleColour console_background(std::uint8_t palette_index) {
  // A bright text colour is as far from its dim hue as from grey; keep the
  // hue, and keep dark grey lit rather than black.
  if (palette_index == 8) return 7;
  if (palette_index < 16) return static_cast<ConsoleColour>(sgr_colour_number(palette_index & 7));
  return static_cast<ConsoleColour>(nearest_text_colour(palette_index, 8));
}

ConsoleCellSize console_cell_size(ConsoleCapabilities caps) {
  return caps.half_blocks ? ConsoleCellSize{1, 2} : ConsoleCellSize{1, 1};
}

std::vector<ConsoleCell> console_cells(const Screen& screen, ConsoleCapabilities caps, int cols,
                                       int rows) {
  std::vector<ConsoleCell> cells(static_cast<std::size_t>(std::max(cols, 0)) *
                                 static_cast<std::size_t>(std::max(rows, 0)));
  const ConsoleCellSize s = console_cell_size(caps);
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
        out += fg >= 8 ? "\x1b[1;" : "\x1b[22;";
        out += std::to_string(30 + (fg & 7)) + ';' + std::to_string(40 + bg) + 'm';
      }
      append_utf8(out, cell.symbol);
    }
    if (used < cols) {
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
