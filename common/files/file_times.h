// A file's modification and change times as struct stat holds them, with
// nanoseconds where the system keeps them: st_mtim and st_ctim (POSIX
// 2008, Linux), st_mtimespec and st_ctimespec (the BSDs, macOS), else
// whole seconds alone.
#pragma once

#include <sys/stat.h>

#include <compare>
#include <cstdint>

#include "system/platform.h"

namespace kvt {

struct FileTime {
  std::int64_t seconds = 0;
  long nanoseconds = 0;
  auto operator<=>(const FileTime&) const = default;
};

// When the contents were last written (a writer can set it back).
inline FileTime modification_time(const struct stat& st) {
#if KVT_HAVE_ST_MTIM
  return {st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
#elif KVT_HAVE_ST_MTIMESPEC
  return {st.st_mtimespec.tv_sec, st.st_mtimespec.tv_nsec};
#else
  return {st.st_mtime, 0};
#endif
}

// When the contents or the file's own data (owner, mode, links) last
// changed; no ordinary call can set it back.
inline FileTime change_time(const struct stat& st) {
#if KVT_HAVE_ST_MTIM
  return {st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
#elif KVT_HAVE_ST_MTIMESPEC
  return {st.st_ctimespec.tv_sec, st.st_ctimespec.tv_nsec};
#else
  return {st.st_ctime, 0};
#endif
}

}  // namespace kvt
