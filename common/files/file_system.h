// Every system call the files room makes, behind one seam: the product
// uses the system's own, and tests put in one that makes a chosen call fail
// (tests/support/failing_file_system.h), so that a failure at any step of
// finding, locking, reading or replacing a font can be tried without root.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>

namespace kvt {

// Each call behaves as the system call of the same name: the result, and
// errno on failure. write_all is kvt::write_all; realpath and read_folder
// wrap the C library's realpath(path, NULL) and opendir/readdir/closedir.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  virtual int openat(int dir_fd, const char* path, int flags, mode_t mode) = 0;
  virtual int close(int fd) = 0;
  virtual int stat(const char* path, struct stat* st) = 0;
  virtual int lstat(const char* path, struct stat* st) = 0;
  virtual int fstat(int fd, struct stat* st) = 0;
  virtual int faccessat(int dir_fd, const char* path, int mode, int flags) = 0;
  virtual int fcntl(int fd, int command, int arg) = 0;
  virtual int flock(int fd, int operation) = 0;
  virtual ssize_t read(int fd, void* data, std::size_t size) = 0;
  virtual ssize_t pread(int fd, void* data, std::size_t size, off_t offset) = 0;
  // The absolute path with every symbolic link followed, into *resolved.
  virtual int realpath(const char* path, std::string* resolved) = 0;
  // Calls each with the name of every entry of the folder, "." and ".." too.
  virtual int read_folder(const char* path, const std::function<void(const char* name)>& each) = 0;
  virtual int fchown(int fd, uid_t owner, gid_t group) = 0;
  virtual int fchmod(int fd, mode_t mode) = 0;
  virtual bool write_all(int fd, const void* data, std::size_t size) = 0;
  virtual int fsync(int fd) = 0;
  virtual int linkat(int old_dir_fd, const char* old_path, int new_dir_fd, const char* new_path,
                     int flags) = 0;
  virtual int renameat(int old_dir_fd, const char* old_path, int new_dir_fd,
                       const char* new_path) = 0;
  virtual int unlinkat(int dir_fd, const char* path, int flags) = 0;
};

// The system's own calls.
class SystemFileSystem final : public FileSystem {
 public:
  int openat(int dir_fd, const char* path, int flags, mode_t mode) override;
  int close(int fd) override;
  int stat(const char* path, struct stat* st) override;
  int lstat(const char* path, struct stat* st) override;
  int fstat(int fd, struct stat* st) override;
  int faccessat(int dir_fd, const char* path, int mode, int flags) override;
  int fcntl(int fd, int command, int arg) override;
  int flock(int fd, int operation) override;
  ssize_t read(int fd, void* data, std::size_t size) override;
  ssize_t pread(int fd, void* data, std::size_t size, off_t offset) override;
  int realpath(const char* path, std::string* resolved) override;
  int read_folder(const char* path, const std::function<void(const char* name)>& each) override;
  int fchown(int fd, uid_t owner, gid_t group) override;
  int fchmod(int fd, mode_t mode) override;
  bool write_all(int fd, const void* data, std::size_t size) override;
  int fsync(int fd) override;
  int linkat(int old_dir_fd, const char* old_path, int new_dir_fd, const char* new_path,
             int flags) override;
  int renameat(int old_dir_fd, const char* old_path, int new_dir_fd, const char* new_path) override;
  int unlinkat(int dir_fd, const char* path, int flags) override;
};

// One SystemFileSystem for the whole process, for callers that take the
// system as it is.
FileSystem& system_file_system();

// A descriptor from a FileSystem that the same FileSystem closes.
class FsFd {
 public:
  FsFd(FileSystem& fs, int fd) : fs_(fs), fd_(fd) {}
  ~FsFd() { reset(-1); }
  FsFd(const FsFd&) = delete;
  FsFd& operator=(const FsFd&) = delete;
  int get() const { return fd_; }
  void reset(int fd) {
    if (fd_ >= 0) fs_.close(fd_);
    fd_ = fd;
  }
  // Hands the descriptor over: it is no longer closed here.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  FileSystem& fs_;
  int fd_;
};

}  // namespace kvt
