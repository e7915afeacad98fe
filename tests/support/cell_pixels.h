// Text cells read back from a screenshot: where a terminal's cells lie, and
// whether each part of each cell (the pixels a cell pattern stands for) is
// lit in its palette colour or black, looked at in the part's centre.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "display/terminal/cell_frame.h"
#include "rgb_image.h"
#include "screen.h"

namespace kvt::test {

struct CellGrid {
  int x = 0, y = 0;           // the top left of the first cell
  int width = 0, height = 0;  // one cell, in pixels
};

// The grid of a frame of cols x rows cells whose first and last cells are
// full: the lit area (anything not black) at or below pixel row top is
// exactly those cells.
std::optional<CellGrid> find_grid(const RgbImage& shot, int cols, int rows, int top = 0);

// The parts of cols x rows cells that are not as the screen has them under
// a pattern of part.width x part.height pixels a cell: each in its pixel's
// palette colour, black where the pixel is 0 or past the screen. Describes
// the first few; empty where all agree.
std::vector<std::string> wrong_parts(const RgbImage& shot, const CellGrid& grid,
                                     const Screen& screen, PatternSize part, int cols, int rows);

}  // namespace kvt::test
