// A font read for rewriting, held from the load to the replace: its
// descriptor, locked against other makers, and what the file was when it
// was read, so that the replace can tell whether it changed meanwhile.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <span>
#include <string>

#include "system/unique_fd.h"

namespace kvt {

// Whether two stats are of the same file (device and inode).
bool same_file(const struct stat& a, const struct stat& b);

class HeldFile {
 public:
  HeldFile() = default;
  // fd is open on the file and, where locked, holds its lock (the file
  // system may have none); closing it ends the lock. bytes are what was
  // read from it, in the reader's buffer, which must stay as it is while
  // this is held.
  HeldFile(UniqueFd fd, bool locked, std::string name, std::string path, const struct stat& as_read,
           std::span<const std::uint8_t> bytes)
      : fd_(std::move(fd)),
        locked_(locked),
        name_(std::move(name)),
        path_(std::move(path)),
        as_read_(as_read),
        bytes_(bytes) {}

  bool held() const { return fd_.get() >= 0; }
  int fd() const { return fd_.get(); }
  bool locked() const { return locked_; }
  const std::string& name() const { return name_; }  // as LoadResult::real_name gave it
  const std::string& path() const { return path_; }  // the file itself, symbolic links followed
  const struct stat& as_read() const { return as_read_; }
  std::span<const std::uint8_t> bytes() const { return bytes_; }  // from offset 0

 private:
  UniqueFd fd_;
  bool locked_ = false;
  std::string name_;
  std::string path_;
  struct stat as_read_ {};
  std::span<const std::uint8_t> bytes_;
};

}  // namespace kvt
