// The maker from start to end: load the raw font, ask for the four header
// values, and replace the file by the KVT font file.
#pragma once

#include "machine.h"
#include "startup.h"

namespace kvt {

extern const ToolInfo maker_tool;

// Returns the exit status.
int run_maker(Machine& machine);

}  // namespace kvt
