#include "startup.h"

#include "file_name.h"
#include "font_format.h"

namespace kvt {

std::size_t work_buffer_size() { return max_font_file_size; }

std::string usage_banner(const ToolInfo& tool) {
  std::string s = "\r\n";
  s.append(tool.name).append(" Version 1.0\r\n");
  s.append("A tool for KVT bitmap font files\r\n");
  s.append("\n");
  s.append("Usage: ").append(tool.name).append(" <filename>\r\n");
  s.append("\n");
  s.append(tool.description).append("\r\n");
  return s;
}

std::optional<LoadedFile> load_file(Machine& machine, const ToolInfo& tool) {
  // The name comes first, so the banner shows even where memory is short.
  std::optional<std::string> name = parse_file_name(machine.command_tail(), tool.default_extension);
  if (!name) {
    machine.console_write(usage_banner(tool));
    return std::nullopt;
  }

  LoadedFile file;
  file.file_name = std::move(*name);
  file.buffer = machine.allocate_work_buffer(work_buffer_size());
  if (!file.buffer) {
    machine.console_write("Not enough memory!");
    return std::nullopt;
  }

  LoadResult r = machine.read_file(file.file_name, file.buffer.bytes());
  switch (r.status) {
    case LoadResult::Status::loaded:
      break;
    case LoadResult::Status::not_found:
      // The whole name, "$" and all: the console takes the bytes as they are.
      machine.console_write("File not found: " +
                            machine.shown_name(file.file_name, Stream::console));
      return std::nullopt;
    case LoadResult::Status::read_failed:
      // Going on with part of a file could make the maker overwrite a font
      // with a fragment, so a read that fails ends here.
      machine.report_error(std::string(tool.command) + ": cannot read " +
                           machine.shown_name(file.file_name, Stream::errors) + ": " + r.error +
                           "\n");
      return std::nullopt;
  }
  file.real_name = std::move(r.real_name);
  file.size = r.size;
  return file;
}

}  // namespace kvt
