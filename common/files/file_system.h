// The system calls a replace makes, behind one narrow seam: the product
// uses the system's own, and tests put in one that makes a chosen call fail.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

namespace kvt {

// Each call behaves as the system call of the same name (write_all as
// kvt::write_all): the result, and errno on failure.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  virtual int openat(int dir_fd, const char* path, int flags, mode_t mode) = 0;
  virtual int fchown(int fd, uid_t owner, gid_t group) = 0;
  virtual int fchmod(int fd, mode_t mode) = 0;
  virtual bool write_all(int fd, const void* data, std::size_t size) = 0;
  virtual int fsync(int fd) = 0;
  virtual int stat(const char* path, struct stat* st) = 0;
  virtual int linkat(int old_dir_fd, const char* old_path, int new_dir_fd, const char* new_path,
                     int flags) = 0;
  virtual int renameat(int old_dir_fd, const char* old_path, int new_dir_fd,
                       const char* new_path) = 0;
  virtual int unlinkat(int dir_fd, const char* path, int flags) = 0;
  virtual int close(int fd) = 0;
};

// The system's own calls.
class SystemFileSystem final : public FileSystem {
 public:
  int openat(int dir_fd, const char* path, int flags, mode_t mode) override;
  int fchown(int fd, uid_t owner, gid_t group) override;
  int fchmod(int fd, mode_t mode) override;
  bool write_all(int fd, const void* data, std::size_t size) override;
  int fsync(int fd) override;
  int stat(const char* path, struct stat* st) override;
  int linkat(int old_dir_fd, const char* old_path, int new_dir_fd, const char* new_path,
             int flags) override;
  int renameat(int old_dir_fd, const char* old_path, int new_dir_fd, const char* new_path) override;
  int unlinkat(int dir_fd, const char* path, int flags) override;
  int close(int fd) override;
};

}  // namespace kvt
