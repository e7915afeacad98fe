// The system's file calls, with one chosen call made to fail and every call
// recorded, so that a test can break a load or a replace at any step.
#pragma once

#include <functional>
#include <map>
#include <ostream>
#include <vector>

#include "files/file_system.h"

namespace kvt::test {

enum class Call {
  openat,
  close,
  stat,
  lstat,
  fstat,
  faccessat,
  fcntl,
  flock,
  read,
  pread,
  realpath,
  read_folder,
  fchown,
  fchmod,
  write_all,
  fsync,
  linkat,
  renameat,
  unlinkat,
};

// Forwards every call to the system's own, but for the one chosen to fail.
class FailingFileSystem final : public FileSystem {
 public:
  // The nth call (counted from 1) of kind `call` fails with err, without
  // reaching the system; with nth 0, every one. Each use adds a failure.
  void fail(Call call, int err, int nth = 1) { failures_.push_back({call, err, nth}); }
  // Refuses to make unnamed files (O_TMPFILE), as some file systems do.
  bool refuse_unnamed_files = false;
  // As a system without /proc, for a user who lacks the privilege to link
  // a file by its descriptor alone: nothing is found under /proc, and such
  // a link is refused.
  bool without_proc = false;
  // Runs just before each call reaches the system: raise a signal there,
  // change the file meanwhile.
  std::function<void(Call)> before;
  // Changes what stat and fstat report, as a file system whose clock is
  // coarser than the writes would.
  std::function<void(struct stat&)> after_stat;
  std::vector<Call> calls;  // every call made, in order, failed ones too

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

  // How many calls of that kind were made.
  std::size_t count(Call call) const;

 private:
  // Counts the call; true, with errno set, when it is the one to fail.
  bool fails(Call call);
  int stat_result(int result, struct stat* st);

  struct Failure {
    Call call;
    int err;
    int nth;
  };
  SystemFileSystem real_;
  std::map<Call, int> counts_;
  std::vector<Failure> failures_;
};

std::ostream& operator<<(std::ostream& out, Call call);

}  // namespace kvt::test
