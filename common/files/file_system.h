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
#include <vector>

namespace kvt {

// One entry of a file's access control list, as POSIX.1e has them.
struct AclEntry {
  enum class Tag { owner, user, owning_group, group, mask, others };
  Tag tag = Tag::others;
  unsigned id = 0;     // the user or group of a user or group entry
  unsigned perms = 0;  // 4 read, 2 write, 1 execute
  bool operator==(const AclEntry&) const = default;
};

// Every call of the seam, once: KVT_FILE_SYSTEM_CALLS(CALL) applies CALL to
// each as CALL(result type, name, (parameters), (arguments)), so that the
// interface, its forwarding and a test double's list of calls are made
// from this one list and cannot fall out of step. A new call is one row
// here and its system version in file_system.cpp.
//
// Each call behaves as the system call of the same name: the result, and
// errno on failure. write_all is kvt::write_all; realpath is the C
// library's realpath(path, NULL), the absolute path with every symbolic
// link followed, into *resolved; read_folder calls each with the name of
// every entry of the folder ("." and ".." too), by opendir/readdir.
// listxattr, getxattr, fgetxattr and fsetxattr are Linux's (a system
// without them fails them with ENOTSUP); xattr_action is libattr's
// attr_copy_action, whether the system's list (/etc/xattr.conf) says to
// copy an attribute (0), to leave it (1), or to copy it only with the
// permissions (2).
// acl_get reads the access control list of the file fd, or of path where
// fd is -1, into *acl (libacl's acl_get_fd or acl_get_file, loaded at the
// first call): a file system without lists gives the three entries of the
// mode bits alone, and so does a system without libacl for a file without
// a list; for one with a list it fails with ENOTSUP. acl_set gives the
// file fd that list (acl_set_fd); without libacl only a list of those
// three entries, by taking away the list the file has and setting the
// mode's bits, and any other fails with ENOTSUP.
// NOLINTBEGIN(bugprone-macro-parentheses): the rows are declarations.
#define KVT_FILE_SYSTEM_CALLS(CALL)                                                                \
  CALL(int, openat, (int dir_fd, const char* path, int flags, mode_t mode),                        \
       (dir_fd, path, flags, mode))                                                                \
  CALL(int, close, (int fd), (fd))                                                                 \
  CALL(int, stat, (const char* path, struct stat* st), (path, st))                                 \
  CALL(int, lstat, (const char* path, struct stat* st), (path, st))                                \
  CALL(int, fstat, (int fd, struct stat* st), (fd, st))                                            \
  CALL(int, faccessat, (int dir_fd, const char* path, int mode, int flags),                        \
       (dir_fd, path, mode, flags))                                                                \
  CALL(int, fcntl, (int fd, int command, int arg), (fd, command, arg))                             \
  CALL(int, flock, (int fd, int operation), (fd, operation))                                       \
  CALL(ssize_t, read, (int fd, void* data, std::size_t size), (fd, data, size))                    \
  CALL(ssize_t, pread, (int fd, void* data, std::size_t size, off_t offset),                       \
       (fd, data, size, offset))                                                                   \
  CALL(int, realpath, (const char* path, std::string* resolved), (path, resolved))                 \
  CALL(int, read_folder, (const char* path, const std::function<void(const char* name)>& each),    \
       (path, each))                                                                               \
  CALL(int, fchown, (int fd, uid_t owner, gid_t group), (fd, owner, group))                        \
  CALL(int, fchmod, (int fd, mode_t mode), (fd, mode))                                             \
  CALL(bool, write_all, (int fd, const void* data, std::size_t size), (fd, data, size))            \
  CALL(int, fsync, (int fd), (fd))                                                                 \
  CALL(int, linkat,                                                                                \
       (int old_dir_fd, const char* old_path, int new_dir_fd, const char* new_path, int flags),    \
       (old_dir_fd, old_path, new_dir_fd, new_path, flags))                                        \
  CALL(int, renameat,                                                                              \
       (int old_dir_fd, const char* old_path, int new_dir_fd, const char* new_path),               \
       (old_dir_fd, old_path, new_dir_fd, new_path))                                               \
  CALL(int, unlinkat, (int dir_fd, const char* path, int flags), (dir_fd, path, flags))            \
  CALL(ssize_t, listxattr, (const char* path, char* names, std::size_t size), (path, names, size)) \
  CALL(ssize_t, getxattr, (const char* path, const char* name, void* value, std::size_t size),     \
       (path, name, value, size))                                                                  \
  CALL(ssize_t, fgetxattr, (int fd, const char* name, void* value, std::size_t size),              \
       (fd, name, value, size))                                                                    \
  CALL(int, fsetxattr, (int fd, const char* name, const void* value, std::size_t size),            \
       (fd, name, value, size))                                                                    \
  CALL(int, xattr_action, (const char* name), (name))                                              \
  CALL(int, acl_get, (int fd, const char* path, std::vector<AclEntry>* acl), (fd, path, acl))      \
  CALL(int, acl_set, (int fd, const std::vector<AclEntry>& acl), (fd, acl))
// NOLINTEND(bugprone-macro-parentheses)

class FileSystem {
 public:
  virtual ~FileSystem() = default;
#define KVT_DECLARE_CALL(result, name, parameters, arguments) virtual result name parameters = 0;
  KVT_FILE_SYSTEM_CALLS(KVT_DECLARE_CALL)
#undef KVT_DECLARE_CALL
};

// The system's own calls.
class SystemFileSystem final : public FileSystem {
 public:
#define KVT_DECLARE_CALL(result, name, parameters, arguments) result name parameters override;
  KVT_FILE_SYSTEM_CALLS(KVT_DECLARE_CALL)
#undef KVT_DECLARE_CALL
};

// Hands every call on to another FileSystem: a test double built on it
// overrides only the calls it changes, and the others reach the system
// (or the next double) unchanged.
class ForwardingFileSystem : public FileSystem {
 public:
  explicit ForwardingFileSystem(FileSystem& target) : target_(target) {}
#define KVT_FORWARD_CALL(result, name, parameters, arguments) \
  result name parameters override { return target_.name arguments; }
  KVT_FILE_SYSTEM_CALLS(KVT_FORWARD_CALL)
#undef KVT_FORWARD_CALL

 protected:
  FileSystem& target() { return target_; }

 private:
  FileSystem& target_;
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
