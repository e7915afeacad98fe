// Reads terminal output back into cells and pixels, so a test can check
// that what the terminal shows is exactly the screen.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "display/terminal/cell_frame.h"
#include "display/vga_palette.h"
#include "screen.h"

namespace kvt::test {

struct Cell {
  char32_t ch = U' ';
  std::optional<Rgb> fg;  // nothing: the terminal's default
  std::optional<Rgb> bg;
  bool faint = false;  // SGR 2: the colour shown dimmed
};

struct TerminalGrid {
  int cols = 0;
  int rows = 0;
  std::vector<Cell> cells;
  Cell& at(int c, int r) { return cells[index(c, r)]; }
  const Cell& at(int c, int r) const { return cells[index(c, r)]; }
  std::size_t index(int c, int r) const {
    return static_cast<std::size_t>(r) * static_cast<std::size_t>(cols) +
           static_cast<std::size_t>(c);
  }
};

// Plays bytes onto a blank grid: printable UTF-8, SGR colours (direct, the
// 256 and the 16 standard ones, each standard colour taken as the text
// colour of the palette it names), cursor position and forward (CSI H,
// CSI C), erase in line and display (CSI K, CSI J), and CR/LF.
// Other sequences are skipped. As in `tmux capture-pane -p -e`, a line feed
// also returns to the first column.
TerminalGrid play(std::string_view bytes, int cols, int rows);
// The same onto grid, whose memory is used again (a fuzz target's).
void play(std::string_view bytes, int cols, int rows, TerminalGrid& grid);

// The colour a terminal shows for standard colour n (0-15, SGR order: red
// is 1), taken to be the text colour of the screen's palette it stands for.
Rgb standard_colour(int n);

// The colour of 256-colour index n as xterm defines them: the standard
// colours, a 6x6x6 cube and a grey ramp.
Rgb indexed_colour(int n);

// The colour palette index v shows in, in a frame of the given depth: what
// the code the frame sends for it names (the palette colour itself in
// 24-bit colour, the nearest the depth has otherwise).
Rgb shown_colour(std::uint8_t v, ColourDepth depth);

// Every colour code the bytes' SGR sequences set, as sent ("97", "48;5;16",
// "38;2;255;255;255"), with the attributes among them ("1"); the resets to
// the terminal's defaults (0, 39, 49) are left out. The grid keeps only
// what a code shows, and white is the same white in every depth: this is
// what tells the depth the viewer chose.
std::set<std::string> colour_codes(std::string_view bytes);

// Where the grid and the screen disagree, under the given pattern: each
// pixel in the cells shown must be lit in its colour (shown_colour), not
// faint, where the screen byte is non-zero and black (or the default
// background) elsewhere. Returns a description of the first few differences; empty
// when they agree.
std::vector<std::string> compare_with_screen(const TerminalGrid& grid, CellPattern pattern,
                                             const Screen& screen,
                                             ColourDepth depth = ColourDepth::direct24);

}  // namespace kvt::test
