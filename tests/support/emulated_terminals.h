// Terminal output replayed through terminal emulators no one here wrote,
// pyte and libvterm, and read back as cells, so a test can check that what
// another terminal makes of a frame is exactly the screen.
#pragma once

#include <string>
#include <string_view>

#include "terminal_grid.h"

namespace kvt::test {

// The cells pyte shows after the bytes, standard colours taken as in
// play(); an empty grid, with the reason in error, where pyte cannot run.
TerminalGrid replay_in_pyte(std::string_view bytes, int cols, int rows, std::string& error);

// The cells libvterm shows after the bytes (UTF-8; indexed colours taken
// as in play()).
TerminalGrid replay_in_libvterm(std::string_view bytes, int cols, int rows);

}  // namespace kvt::test
