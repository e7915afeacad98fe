/*
 * Wraps the real file calls so that a test can fail, alter or observe them. Each override first
 * asks fails(), which records the call and either sets errno, so that the override returns its
 * failure value, or lets the call go on to real_ with the same arguments. The stat calls also pass
 * their result through stat_result, and a few overrides add refusals of their own after fails()
 * has let the call through.
 */
#include "failing_file_system.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "system/platform.h"

namespace kvt::test {

// Both calls and counts_ are updated before any failure is looked for, so failed calls count
// towards nth too. With fail(Call::read, EIO, 2), the first read goes through, the second fails
// and the third goes through again. Where several failures match, the one added first sets errno.
bool FailingFileSystem::fails(Call call) {
  calls.push_back(call);
  const int nth = ++counts_[call];
  for (const Failure& f : failures_) {
    if (f.call == call && (f.nth == 0 || f.nth == nth)) {
      errno = f.err;
      return true;
    }
  }
  // Reached only when no failure matched, so the hook does not run for a call made to fail.
  if (before) before(call);
  return false;
}

std::ostream& operator<<(std::ostream& out, Call call) {
  // Indexed by the enum's value, so the names must stay in the order of Call; a new call needs its
  // name at the same place.
  static const char* const names[] = {
      "openat",    "close", "stat",   "lstat",    "fstat",       "faccessat", "fcntl",
      "flock",     "read",  "pread",  "realpath", "read_folder", "fchown",    "fchmod",
      "write_all", "fsync", "linkat", "renameat", "unlinkat"};
  return out << names[static_cast<int>(call)];
}

std::size_t FailingFileSystem::count(Call call) const {
  return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), call));
}

int FailingFileSystem::stat_result(int result, struct stat* st) {
  // The hook sees only a filled-in st: after a failed call its contents mean nothing.
  if (result == 0 && after_stat) after_stat(*st);
  return result;
}

int FailingFileSystem::openat(int dir_fd, const char* path, int flags, mode_t mode) {
  if (fails(Call::openat)) return -1;
#if KVT_HAVE_O_TMPFILE
  // O_TMPFILE shares bits with O_DIRECTORY on Linux, so all its bits must be set; a test for any
  // of them would also refuse plain folder opens.
  if (refuse_unnamed_files && (flags & O_TMPFILE) == O_TMPFILE) {
    errno = EOPNOTSUPP;
    return -1;
  }
#endif
  return real_.openat(dir_fd, path, flags, mode);
}
int FailingFileSystem::close(int fd) { return fails(Call::close) ? -1 : real_.close(fd); }
int FailingFileSystem::stat(const char* path, struct stat* st) {
  return fails(Call::stat) ? -1 : stat_result(real_.stat(path, st), st);
}
int FailingFileSystem::lstat(const char* path, struct stat* st) {
  if (fails(Call::lstat)) return -1;
  if (without_proc && std::string_view(path).starts_with("/proc/")) {
    errno = ENOENT;
    return -1;
  }
  return stat_result(real_.lstat(path, st), st);
}
int FailingFileSystem::fstat(int fd, struct stat* st) {
  return fails(Call::fstat) ? -1 : stat_result(real_.fstat(fd, st), st);
}
int FailingFileSystem::faccessat(int dir_fd, const char* path, int mode, int flags) {
  return fails(Call::faccessat) ? -1 : real_.faccessat(dir_fd, path, mode, flags);
}
int FailingFileSystem::fcntl(int fd, int command, int arg) {
  return fails(Call::fcntl) ? -1 : real_.fcntl(fd, command, arg);
}
int FailingFileSystem::flock(int fd, int operation) {
  return fails(Call::flock) ? -1 : real_.flock(fd, operation);
}
ssize_t FailingFileSystem::read(int fd, void* data, std::size_t size) {
  return fails(Call::read) ? -1 : real_.read(fd, data, size);
}
ssize_t FailingFileSystem::pread(int fd, void* data, std::size_t size, off_t offset) {
  return fails(Call::pread) ? -1 : real_.pread(fd, data, size, offset);
}
int FailingFileSystem::realpath(const char* path, std::string* resolved) {
  return fails(Call::realpath) ? -1 : real_.realpath(path, resolved);
}
int FailingFileSystem::read_folder(const char* path,
                                   const std::function<void(const char* name)>& each) {
  return fails(Call::read_folder) ? -1 : real_.read_folder(path, each);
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
int FailingFileSystem::linkat(int old_dir_fd, const char* old_path, int new_dir_fd,
                              const char* new_path, int flags) {
  if (fails(Call::linkat)) return -1;
  // An empty old_path names the file by old_dir_fd alone and is refused with EPERM; a path under
  // /proc/ gives ENOENT, as lstat does.
  if (without_proc && (std::string_view(old_path).starts_with("/proc/") || *old_path == '\0')) {
    errno = *old_path == '\0' ? EPERM : ENOENT;
    return -1;
  }
  return real_.linkat(old_dir_fd, old_path, new_dir_fd, new_path, flags);
}
int FailingFileSystem::renameat(int old_dir_fd, const char* old_path, int new_dir_fd,
                                const char* new_path) {
  return fails(Call::renameat) ? -1 : real_.renameat(old_dir_fd, old_path, new_dir_fd, new_path);
}
int FailingFileSystem::unlinkat(int dir_fd, const char* path, int flags) {
  return fails(Call::unlinkat) ? -1 : real_.unlinkat(dir_fd, path, flags);
}

}  // namespace kvt::test
