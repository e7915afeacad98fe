// Everything kvtconv takes from outside its own logic: the input file's
// bytes, the output file written, and its two streams. The program's run
// reaches files only through this seam; posix_converter_env.h is the real
// one, and tests put in one that fails where they choose.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kvt::conv {

// Which file a name led to (device and inode), so that the output is never
// the input under another name.
struct FileIdentity {
  bool known = false;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

struct InputFile {
  enum class Status { read, failed, too_big };
  Status status = Status::failed;
  std::vector<std::uint8_t> bytes;
  FileIdentity identity;
  std::string error;  // the system's reason, for failed
};

struct OutputResult {
  enum class Status {
    written,      // in place and on disk
    failed,       // nothing was written: the name is as it was
    is_input,     // the output name leads to the input file; nothing was written
    not_flushed,  // in place, but a crash soon could undo it
  };
  OutputResult() = default;
  OutputResult(Status s, std::string reason) : status(s), error(std::move(reason)) {}

  Status status = Status::written;
  std::string error;  // the system's reason, for failed and not_flushed
  // Where it is in place: what the output it replaced had that it could
  // not keep, each in words (its access control list, an extended
  // attribute, permission bits).
  std::vector<std::string> not_kept;
};

class ConverterEnv {
 public:
  virtual ~ConverterEnv() = default;
  // The whole file at path ("-" for standard input); too_big, with no
  // bytes, where it holds more than limit.
  virtual InputFile read_input(const std::string& path, std::size_t limit) = 0;
  // data as the file at path ("-" for standard output), all or nothing,
  // unless path leads to the file input names.
  virtual OutputResult write_output(const std::string& path, std::span<const std::uint8_t> data,
                                    const FileIdentity& input) = 0;
  virtual void print(std::string_view text) = 0;   // standard output
  virtual void report(std::string_view text) = 0;  // standard error
  // Whether standard error is a terminal, where names are shown escaped.
  virtual bool reports_to_terminal() = 0;
};

}  // namespace kvt::conv
