/*
 * Puts faults between a test and the real file calls. A call is first recorded and may be failed
 * by number; otherwise it goes on to the quirks, which refuse it, alter its result or forward it.
 */
#include "failing_file_system.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "system/platform.h"

namespace kvt::test {

std::ostream& operator<<(std::ostream& out, Call call) {
  // Built from the same list as the enum, so a call's value is its index here.
  static const char* const names[] = {
#define KVT_CALL_NAME(result, name, parameters, arguments) #name,
      KVT_FILE_SYSTEM_CALLS(KVT_CALL_NAME)
#undef KVT_CALL_NAME
  };
  return out << names[static_cast<int>(call)];
}

int QuirkyFileSystem::stat_result(int result, struct stat* st) {
  // A failed call leaves nothing in st worth changing.
  if (result == 0 && after_stat) after_stat(*st);
  return result;
}

int QuirkyFileSystem::openat(int dir_fd, const char* path, int flags, mode_t mode) {
#if KVT_HAVE_O_TMPFILE
  // O_TMPFILE contains the O_DIRECTORY bit on Linux, so all its bits must match or plain directory
  // opens would be refused too.
  if (refuse_unnamed_files && (flags & O_TMPFILE) == O_TMPFILE) {
    errno = EOPNOTSUPP;
    return -1;
  }
#endif
  return ForwardingFileSystem::openat(dir_fd, path, flags, mode);
}
int QuirkyFileSystem::stat(const char* path, struct stat* st) {
  return stat_result(ForwardingFileSystem::stat(path, st), st);
}
int QuirkyFileSystem::lstat(const char* path, struct stat* st) {
  if (without_proc && std::string_view(path).starts_with("/proc/")) {
    errno = ENOENT;
    return -1;
  }
  return stat_result(ForwardingFileSystem::lstat(path, st), st);
}
int QuirkyFileSystem::fstat(int fd, struct stat* st) {
  return stat_result(ForwardingFileSystem::fstat(fd, st), st);
}
int QuirkyFileSystem::linkat(int old_dir_fd, const char* old_path, int new_dir_fd,
                             const char* new_path, int flags) {
  if (without_proc && (std::string_view(old_path).starts_with("/proc/") || *old_path == '\0')) {
    errno = *old_path == '\0' ? EPERM : ENOENT;
    return -1;
  }
  return ForwardingFileSystem::linkat(old_dir_fd, old_path, new_dir_fd, new_path, flags);
}

// With nth 2, the first call passes, the second fails and the third passes.
bool FailingFileSystem::fails(Call call) {
  calls.push_back(call);
  const int nth = ++counts_[call];
  for (const Failure& f : failures_) {
    if (f.call == call && (f.nth == 0 || f.nth == nth)) {
      errno = f.err;
      return true;
    }
  }
  // Not reached by a call chosen to fail.
  if (before) before(call);
  return false;
}

// Counts from the public list, so clearing that resets this but not the numbering in counts_.
std::size_t FailingFileSystem::count(Call call) const {
  return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), call));
}

}  // namespace kvt::test
