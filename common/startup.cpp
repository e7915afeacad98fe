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

  FileRequest request;
  request.file_name = file.file_name;
  std::optional<TypedName> typed = typed_file_name(machine.command_tail(), tool.default_extension);
  request.typed = typed ? typed->name : file.file_name;
  request.extension_added = typed && typed->extension_added;
  request.for_rewrite = tool.rewrites_file;
  LoadResult r = machine.read_file(request, file.buffer.bytes());
  const std::string ours = std::string(tool.command) + ": ";
  const std::string shown = machine.shown_name(file.file_name, Stream::errors);
  switch (r.status) {
    case LoadResult::Status::loaded:
      // What an earlier run left and the folder will not let go (an
      // append-only folder): said, since nothing here can remove it.
      for (const std::string& left : r.leftovers)
        machine.report_error(ours + "cannot remove " + machine.shown_name(left, Stream::errors) +
                             ", left by an earlier run\n");
      break;
    case LoadResult::Status::not_found:
      // The whole name, "$" and all: the console takes the bytes as they are.
      machine.console_write("File not found: " +
                            machine.shown_name(file.file_name, Stream::console));
      return std::nullopt;
    case LoadResult::Status::read_failed:
      // Going on with part of a file could make the maker overwrite a font
      // with a fragment, so a read that fails ends here.
      machine.report_error(ours + "cannot read " + shown + ": " + r.error + "\n");
      return std::nullopt;
    case LoadResult::Status::ambiguous: {
      // Taking any one of them could rewrite the wrong font.
      std::string names;
      for (const std::string& m : r.matches)
        names += "\n  " + machine.shown_name(m, Stream::errors);
      machine.report_error(ours + shown +
                           " matches several files that differ only in case; name one of them "
                           "exactly:" +
                           names + "\n");
      return std::nullopt;
    }
    case LoadResult::Status::not_regular:
      machine.report_error(ours + shown +
                           " is not a regular file (a pipe or a device); only a regular file can "
                           "be rewritten\n");
      return std::nullopt;
    case LoadResult::Status::locked:
      machine.report_error(ours + shown + " is being rewritten by another " +
                           std::string(tool.command) + "; try again once it has finished\n");
      return std::nullopt;
  }
  file.size = r.size;
  return file;
}

}  // namespace kvt
