// A font read for rewriting, held from the load to the replace: its
// descriptor, locked against other makers, and what the file was when it
// was read, so that the replace can tell whether it changed meanwhile.
#pragma once

#include <sys/stat.h>

#include <string>

#include "system/unique_fd.h"

namespace kvt {

// Whether two stats are of the same file (device and inode).
bool same_file(const struct stat& a, const struct stat& b);

class HeldFile {
 public:
  HeldFile() = default;
  // fd is open on the file and holds its lock; closing it ends the lock.
  HeldFile(UniqueFd fd, std::string name, std::string path, const struct stat& as_read)
      : fd_(std::move(fd)), name_(std::move(name)), path_(std::move(path)), as_read_(as_read) {}

  bool held() const { return fd_.get() >= 0; }
  const std::string& name() const { return name_; }  // as LoadResult::real_name gave it
  const std::string& path() const { return path_; }  // the file itself, symbolic links followed
  const struct stat& as_read() const { return as_read_; }

 private:
  UniqueFd fd_;
  std::string name_;
  std::string path_;
  struct stat as_read_ {};
};

}  // namespace kvt
