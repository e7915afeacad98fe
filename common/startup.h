// The start-up kvtgen and kvtview share: the name from the command line,
// the work buffer, the file loaded into it, and the messages of that stretch.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "machine.h"
#include "work_buffer.h"

namespace kvt {

struct ToolInfo {
  std::string_view name;               // "KVTVIEW", "KVTGEN", as the banner shows it
  std::string_view command;            // "kvtview", "kvtgen", as our own messages name it
  std::string_view description;        // the banner's last line
  std::string_view default_extension;  // ".KVT", ".FNT"
  bool rewrites_file = false;          // the maker: the file is read to be replaced
};

// What start-up leaves to the tool's own run.
struct LoadedFile {
  std::string file_name;  // the normalised name, as the messages show it
  WorkBuffer buffer;      // the file's first bytes from offset 0, zeros after
  std::size_t size = 0;   // bytes the file supplied
};

// The buffer holds the largest font file a header can describe, so no glyph
// the header names lies beyond it.
std::size_t work_buffer_size();

std::string usage_banner(const ToolInfo& tool);

// Parses the name, allocates the work buffer and loads the file. On every
// failure it prints the message and returns nothing; the tool then ends
// with status_failed.
std::optional<LoadedFile> load_file(Machine& machine, const ToolInfo& tool);

}  // namespace kvt
