#include "failing_file_system.h"

#include <fcntl.h>

#include <cerrno>

namespace kvt::test {

bool FailingFileSystem::fails(Call call) {
  calls.push_back(call);
  if (++counts_[call] == fail_nth_ && call == fail_call_) {
    errno = fail_err_;
    return true;
  }
  if (before) before(call);
  return false;
}

int FailingFileSystem::openat(int dir_fd, const char* path, int flags, mode_t mode) {
  if (fails(Call::openat)) return -1;
  if (refuse_unnamed_files && (flags & O_TMPFILE) == O_TMPFILE) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return real_.openat(dir_fd, path, flags, mode);
}
int FailingFileSystem::fchown(int fd, uid_t owner, gid_t group) {
  return fails(Call::fchown) ? -1 : real_.fchown(fd, owner, group);
}
int FailingFileSystem::fchmod(int fd, mode_t mode) {
  return fails(Call::fchmod) ? -1 : real_.fchmod(fd, mode);
}
bool FailingFileSystem::write_all(int fd, const void* data, std::size_t size) {
  return fails(Call::write_all) ? false : real_.write_all(fd, data, size);
}
int FailingFileSystem::fsync(int fd) { return fails(Call::fsync) ? -1 : real_.fsync(fd); }
int FailingFileSystem::stat(const char* path, struct stat* st) {
  return fails(Call::stat) ? -1 : real_.stat(path, st);
}
int FailingFileSystem::linkat(int old_dir_fd, const char* old_path, int new_dir_fd,
                              const char* new_path, int flags) {
  return fails(Call::linkat) ? -1 : real_.linkat(old_dir_fd, old_path, new_dir_fd, new_path, flags);
}
int FailingFileSystem::renameat(int old_dir_fd, const char* old_path, int new_dir_fd,
                                const char* new_path) {
  return fails(Call::renameat) ? -1 : real_.renameat(old_dir_fd, old_path, new_dir_fd, new_path);
}
int FailingFileSystem::unlinkat(int dir_fd, const char* path, int flags) {
  return fails(Call::unlinkat) ? -1 : real_.unlinkat(dir_fd, path, flags);
}
int FailingFileSystem::close(int fd) { return fails(Call::close) ? -1 : real_.close(fd); }

}  // namespace kvt::test
