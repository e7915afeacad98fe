// A folder of the test's own, removed with everything in it at the end.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kvt::test {

class TempDir {
 public:
  TempDir();  // in the system's folder for temporary files
  explicit TempDir(const std::filesystem::path& parent);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

std::vector<std::uint8_t> read_bytes(const std::string& path);
// The last at most n bytes of the file as text: the end of a log, for a
// failure's reason.
std::string file_tail(const std::string& path, std::size_t n);
void write_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes);
// Bytes 0, 1, 2, ... wrapping at 256, so any shift or truncation shows.
std::vector<std::uint8_t> counting_bytes(std::size_t n, std::uint8_t start = 0);
// Names in the folder, sorted.
std::vector<std::string> list_folder(const std::string& path);
// Waits until a file changed now gets a later change time than path has:
// the system takes file times from a clock that may tick only every few
// milliseconds.
void wait_for_a_later_change_time(const std::string& path);

}  // namespace kvt::test
