// The converter's seam on the real system: the input read and the output
// written through the files room's FileSystem (so that tests can make any
// of those calls fail), the output all or nothing by its NewFile, and the
// three standard descriptors.
#pragma once

#include "converter_env.h"
#include "files/file_system.h"
#include "files/new_file.h"

namespace kvt::conv {

class PosixConverterEnv final : public ConverterEnv {
 public:
  // hooks hear of the new file's name and hold signals around the rename.
  explicit PosixConverterEnv(FileSystem& fs, ReplaceHooks hooks = {}, int in_fd = 0, int out_fd = 1,
                             int err_fd = 2)
      : fs_(fs), hooks_(std::move(hooks)), in_fd_(in_fd), out_fd_(out_fd), err_fd_(err_fd) {}

  // Reads to the end, the file or standard input alike; a regular file
  // larger than limit is refused before it is read.
  InputFile read_input(const std::string& path, std::size_t limit) override;
  // Standard output takes the bytes as they are. A file name is followed
  // through symbolic links to the file they lead to; that file must be a
  // regular one, or none yet. The new file gets the old one's owner and
  // group as far as the system lets the user give them, and its permission
  // bits (the group's no more than everyone's where the group is another),
  // or 0666 less the umask; it takes the name by NewFile's steps.
  OutputResult write_output(const std::string& path, std::span<const std::uint8_t> data,
                            const FileIdentity& input) override;
  void print(std::string_view text) override;
  void report(std::string_view text) override;
  bool reports_to_terminal() override;

 private:
  FileSystem& fs_;
  ReplaceHooks hooks_;
  int in_fd_;
  int out_fd_;
  int err_fd_;
};

// The tag in the name a new output file has on the way (see new_file_prefix).
inline constexpr const char* converter_tag = "kvtconv";

}  // namespace kvt::conv
