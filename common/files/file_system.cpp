/*
 * Carries calls made through a FileSystem to the operating system, so load_into and NewFile reach
 * the disk through one replaceable object. Most methods pass their arguments on as given and leave
 * result and errno for the caller to judge; load_into's loop, for one, continues a short or
 * interrupted read. realpath and read_folder also manage the C library's memory and directory
 * stream. The object has no state, so one instance serves every caller.
 */
#include "files/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "system/write_all.h"

namespace kvt {

// The leading :: picks the C function here and below; a bare name would find the method itself and
// recurse. write_all needs its kvt:: for the same reason.
int SystemFileSystem::openat(int dir_fd, const char* path, int flags, mode_t mode) {
  return ::openat(dir_fd, path, flags, mode);
}
int SystemFileSystem::close(int fd) { return ::close(fd); }
int SystemFileSystem::stat(const char* path, struct stat* st) { return ::stat(path, st); }
int SystemFileSystem::lstat(const char* path, struct stat* st) { return ::lstat(path, st); }
int SystemFileSystem::fstat(int fd, struct stat* st) { return ::fstat(fd, st); }
int SystemFileSystem::faccessat(int dir_fd, const char* path, int mode, int flags) {
  return ::faccessat(dir_fd, path, mode, flags);
}
int SystemFileSystem::fcntl(int fd, int command, int arg) { return ::fcntl(fd, command, arg); }
int SystemFileSystem::flock(int fd, int operation) { return ::flock(fd, operation); }
ssize_t SystemFileSystem::read(int fd, void* data, std::size_t size) {
  return ::read(fd, data, size);
}
ssize_t SystemFileSystem::pread(int fd, void* data, std::size_t size, off_t offset) {
  return ::pread(fd, data, size, offset);
}
int SystemFileSystem::realpath(const char* path, std::string* resolved) {
  // Given a null buffer, realpath allocates its result with malloc, so free must release it.
  std::unique_ptr<char, decltype(&std::free)> r(::realpath(path, nullptr), &std::free);
  if (!r) return -1;
  *resolved = r.get();
  return 0;
}
int SystemFileSystem::read_folder(const char* path,
                                  const std::function<void(const char* name)>& each) {
  std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(path), ::closedir);
  if (!d) return -1;
  // readdir tells its end from its failure only by errno.
  errno = 0;
  while (const dirent* e = ::readdir(d.get())) {
    // The name lies in the stream's storage, which the next readdir may overwrite: a callback that
    // keeps it must copy it.
    each(e->d_name);
    // The callback may have set errno, which would make a normal end look like a failure.
    errno = 0;
  }
  return errno == 0 ? 0 : -1;
}
int SystemFileSystem::fchown(int fd, uid_t owner, gid_t group) {
  return ::fchown(fd, owner, group);
}
int SystemFileSystem::fchmod(int fd, mode_t mode) { return ::fchmod(fd, mode); }
bool SystemFileSystem::write_all(int fd, const void* data, std::size_t size) {
  return kvt::write_all(fd, data, size);
}
int SystemFileSystem::fsync(int fd) { return ::fsync(fd); }
int SystemFileSystem::linkat(int old_dir_fd, const char* old_path, int new_dir_fd,
                             const char* new_path, int flags) {
  return ::linkat(old_dir_fd, old_path, new_dir_fd, new_path, flags);
}
int SystemFileSystem::renameat(int old_dir_fd, const char* old_path, int new_dir_fd,
                               const char* new_path) {
  return ::renameat(old_dir_fd, old_path, new_dir_fd, new_path);
}
int SystemFileSystem::unlinkat(int dir_fd, const char* path, int flags) {
  return ::unlinkat(dir_fd, path, flags);
}

FileSystem& system_file_system() {
  static SystemFileSystem system;
  return system;
}

}  // namespace kvt
