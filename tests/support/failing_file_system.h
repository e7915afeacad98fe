// The system's file calls, with one chosen call made to fail and every call
// recorded, so that a test can break a replace at any step.
#pragma once

#include <functional>
#include <map>
#include <vector>

#include "files/file_system.h"

namespace kvt::test {

enum class Call {
  openat,
  fchown,
  fchmod,
  write_all,
  fsync,
  stat,
  linkat,
  renameat,
  unlinkat,
  close
};

class FailingFileSystem final : public FileSystem {
 public:
  // The nth call (counted from 1) of kind `call` fails with err, without
  // reaching the system.
  void fail(Call call, int err, int nth = 1) {
    fail_call_ = call;
    fail_err_ = err;
    fail_nth_ = nth;
  }
  // Refuses to make unnamed files (O_TMPFILE), as some file systems do.
  bool refuse_unnamed_files = false;
  // Runs just before each call reaches the system: raise a signal there,
  // change the file meanwhile.
  std::function<void(Call)> before;
  std::vector<Call> calls;  // every call made, in order, failed ones too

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

 private:
  // Counts the call; true, with errno set, when it is the one to fail.
  bool fails(Call call);

  SystemFileSystem real_;
  std::map<Call, int> counts_;
  Call fail_call_ = Call::openat;
  int fail_err_ = 0;
  int fail_nth_ = 0;
};

}  // namespace kvt::test
