#include "posix_converter_env.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "system/write_all.h"

namespace kvt::conv {

// PLACEHOLDER until the file part is done.
InputFile PosixConverterEnv::read_input(const std::string& path, std::size_t limit) {
  InputFile in;
  int fd = path == "-" ? 0 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    in.error = std::strerror(errno);
    return in;
  }
  struct stat st {};
  if (fstat(fd, &st) == 0)
    in.identity = {true, static_cast<std::uint64_t>(st.st_dev),
                   static_cast<std::uint64_t>(st.st_ino)};
  std::vector<std::uint8_t> buf(1 << 16);
  for (;;) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      in.error = std::strerror(errno);
      if (fd != 0) ::close(fd);
      return in;
    }
    if (n == 0) break;
    in.bytes.insert(in.bytes.end(), buf.begin(), buf.begin() + n);
    if (in.bytes.size() > limit) {
      in.status = InputFile::Status::too_big;
      in.bytes.clear();
      if (fd != 0) ::close(fd);
      return in;
    }
  }
  if (fd != 0) ::close(fd);
  in.status = InputFile::Status::read;
  return in;
}

OutputResult PosixConverterEnv::write_output(const std::string& path,
                                             std::span<const std::uint8_t> data,
                                             const FileIdentity& input) {
  OutputResult r;
  if (path == "-") {
    if (!write_all(1, data.data(), data.size()))
      r = {OutputResult::Status::failed, std::strerror(errno)};
    return r;
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && input.known && st.st_dev == input.device &&
      st.st_ino == input.inode)
    return {OutputResult::Status::is_input, ""};
  const std::string tmp = path + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return {OutputResult::Status::failed, std::strerror(errno)};
  write_all(fd, data.data(), data.size());
  ::close(fd);
  ::rename(tmp.c_str(), path.c_str());
  return r;
}

void PosixConverterEnv::print(std::string_view text) { write_all(1, text.data(), text.size()); }
void PosixConverterEnv::report(std::string_view text) { write_all(2, text.data(), text.size()); }
bool PosixConverterEnv::reports_to_terminal() { return isatty(2) == 1; }

}  // namespace kvt::conv
