#include "files/file_system.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include "system/write_all.h"

namespace kvt {

int SystemFileSystem::openat(int dir_fd, const char* path, int flags, mode_t mode) {
  return ::openat(dir_fd, path, flags, mode);
}
int SystemFileSystem::fchown(int fd, uid_t owner, gid_t group) {
  return ::fchown(fd, owner, group);
}
int SystemFileSystem::fchmod(int fd, mode_t mode) { return ::fchmod(fd, mode); }
bool SystemFileSystem::write_all(int fd, const void* data, std::size_t size) {
  return kvt::write_all(fd, data, size);
}
int SystemFileSystem::fsync(int fd) { return ::fsync(fd); }
int SystemFileSystem::stat(const char* path, struct stat* st) { return ::stat(path, st); }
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
int SystemFileSystem::close(int fd) { return ::close(fd); }

}  // namespace kvt
