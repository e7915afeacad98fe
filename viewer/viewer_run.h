// The viewer from start to end: load, test the signature, draw the chart of
// codes 32 to 131 and "Thanx" beneath it, wait for a key, back to text.
#pragma once

#include "draw_glyph.h"
#include "machine.h"
#include "startup.h"

namespace kvt {

extern const ToolInfo viewer_tool;

// Returns the exit status.
int run_viewer(Machine& machine);

}  // namespace kvt
