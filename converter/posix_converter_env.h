// The converter's seam on the real system: files read and written through
// the files room's FileSystem (so that tests can fail any call), and the
// two streams.
#pragma once

#include "converter_env.h"
#include "files/file_system.h"

namespace kvt::conv {

class PosixConverterEnv final : public ConverterEnv {
 public:
  explicit PosixConverterEnv(FileSystem& fs) : fs_(fs) {}
  InputFile read_input(const std::string& path, std::size_t limit) override;
  OutputResult write_output(const std::string& path, std::span<const std::uint8_t> data,
                            const FileIdentity& input) override;
  void print(std::string_view text) override;
  void report(std::string_view text) override;
  bool reports_to_terminal() override;

 private:
  FileSystem& fs_;
};

}  // namespace kvt::conv
