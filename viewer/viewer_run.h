// The viewer from start to end: load, test the signature, draw the chart of
// codes 32 to 131 and "Thanx" beneath it, wait for a key, back to text.
#pragma once

#include "draw_glyph.h"
#include "machine.h"
#include "startup.h"

namespace kvt {

extern const ToolInfo viewer_tool;

// Draws the ten lines of ten codes from 32 upward and the closing word.
void draw_chart(ViewerState& state, std::span<const std::uint8_t> font, Screen& screen);

// Returns the exit status.
int run_viewer(Machine& machine);

}  // namespace kvt
