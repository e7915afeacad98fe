/*
 * Plays terminal output into two independent emulators, pyte in a Python child process and
 * libvterm inside this one, and turns each final screen into the same TerminalGrid of characters
 * and colours. A colour left at the terminal's default becomes nullopt in both. The pyte route can
 * fail, and then sets error and returns an empty grid; the libvterm route reports no errors.
 */
#include "emulated_terminals.h"

#include <vterm.h>

#include <memory>
#include <optional>
#include <sstream>

#include "run_program.h"

namespace kvt::test {
namespace {

std::optional<Rgb> pyte_colour(const std::string& c) {
  if (c == "default") return std::nullopt;
  // "s12" is standard colour 12, while six hex digits are a direct colour: ff8000 becomes 255,
  // 128, 0.
  if (c.size() > 1 && c[0] == 's') return standard_colour(std::stoi(c.substr(1)));
  if (c.size() == 6) {
    unsigned long v = std::stoul(c, nullptr, 16);
    return Rgb{static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
               static_cast<std::uint8_t>(v)};
  }
  return Rgb{1, 2, 3};  // no colour a frame sends: a difference shows
}

std::optional<Rgb> vterm_colour(VTermScreen* screen, VTermColor c, bool background) {
  // Tested first, because the default mark is a flag beside the colour's type: a default colour
  // would also pass for an indexed or RGB one.
  if (background ? VTERM_COLOR_IS_DEFAULT_BG(&c) : VTERM_COLOR_IS_DEFAULT_FG(&c))
    return std::nullopt;
  // libvterm 0.1 has a 256-colour cube of its own (steps of 51) where
  // xterm and the others have 0, 95, 135...: an index is taken as xterm
  // defines it, so that what is checked is which colour went where.
  if (VTERM_COLOR_IS_INDEXED(&c)) return indexed_colour(c.indexed.idx);
  vterm_screen_convert_color_to_rgb(screen, &c);
  return Rgb{c.rgb.red, c.rgb.green, c.rgb.blue};
}

}  // namespace

TerminalGrid replay_in_pyte(std::string_view bytes, int cols, int rows, std::string& error) {
  ProgramRun run;
  run.argv = {"/usr/bin/python3", PYTE_CELLS_PATH, std::to_string(cols), std::to_string(rows)};
  run.input = bytes;
  ProgramResult r = run_program(run);
  TerminalGrid g;
  if (r.exit_status != 0) {
    error = "pyte did not run (tools/install-deps.sh test installs python3-pyte): " + r.err;
    return g;
  }
  g.cols = cols;
  g.rows = rows;
  std::istringstream in(r.out);
  std::string ch, fg, bg;
  // Three words a cell: the code point in hex, then the two colours, so "41 default s1" is an A on
  // standard colour 1.
  while (in >> ch >> fg >> bg) {
    Cell c;
    c.ch = static_cast<char32_t>(std::stoul(ch, nullptr, 16));
    c.fg = pyte_colour(fg);
    c.bg = pyte_colour(bg);
    g.cells.push_back(c);
  }
  // A last cell cut off midway is dropped by the loop above and shows here as a short count.
  if (g.cells.size() != static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows)) {
    error = "pyte gave " + std::to_string(g.cells.size()) + " cells";
    return TerminalGrid{};
  }
  return g;
}

TerminalGrid replay_in_libvterm(std::string_view bytes, int cols, int rows) {
  // vterm_new takes the rows first. The screen obtained below belongs to this object and is freed
  // with it.
  std::unique_ptr<VTerm, void (*)(VTerm*)> vt(vterm_new(rows, cols), vterm_free);
  vterm_set_utf8(vt.get(), 1);
  VTermScreen* screen = vterm_obtain_screen(vt.get());
  vterm_screen_enable_altscreen(screen, 1);
  vterm_screen_reset(screen, 1);
  vterm_input_write(vt.get(), bytes.data(), bytes.size());
  vterm_screen_flush_damage(screen);

  TerminalGrid g;
  g.cols = cols;
  g.rows = rows;
  g.cells.resize(static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows));
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      VTermScreenCell cell{};
      vterm_screen_get_cell(screen, VTermPos{r, c}, &cell);
      Cell& out = g.at(c, r);
      // An empty cell holds 0 and is given as a space, so that it compares equal to a space that
      // was written.
      out.ch = cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]);
      out.fg = vterm_colour(screen, cell.fg, false);
      out.bg = vterm_colour(screen, cell.bg, true);
    }
  }
  return g;
}

}  // namespace kvt::test
