#include "files/file_loading.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstring>

#include "files/name_lookup.h"
#include "system/platform.h"

namespace kvt {
namespace {

struct Opened {
  LoadResult::Status status = LoadResult::Status::not_found;
  UniqueFd fd;
  struct stat st {};
  bool moved = false;  // the name stood for another file by the time it was opened
};

// What path names (symbolic links followed), learnt without opening it for
// reading or writing: opening a device can have effects of its own, and
// opening a pipe waits for the other end. O_PATH opens the name alone;
// without it stat tells the same.
int learn_kind(FileSystem& fs, const std::string& path, struct stat* kind) {
#if KVT_HAVE_O_PATH
  FsFd probe(fs, fs.openat(AT_FDCWD, path.c_str(), O_PATH | O_CLOEXEC, 0));
  return probe.get() < 0 ? -1 : fs.fstat(probe.get(), kind);
#else
  return fs.stat(path.c_str(), kind);
#endif
}

// Opens path the way its kind needs. Opening a pipe for writing, as the
// read-and-write rule would, makes us a writer of it that waits for its
// own end, so only a regular file is opened for writing.
void open_font(FileSystem& fs, const std::string& path, bool for_rewrite, Opened& o) {
  struct stat kind;
  if (learn_kind(fs, path, &kind) != 0 || S_ISDIR(kind.st_mode)) return;
  if (S_ISREG(kind.st_mode)) {
    // Should the name have become a pipe or a device meanwhile, the open
    // does not wait for it; the check below then sees another file.
    FsFd fd(fs, fs.openat(AT_FDCWD, path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0));
    if (fd.get() < 0) return;
    const int flags = fs.fcntl(fd.get(), F_GETFL, 0);
    if (flags == -1 || fs.fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) == -1) return;
    o.fd.reset(fd.release());
  } else {
    // The same access as for a regular file, asked without opening for it.
    if (fs.faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return;
    if (for_rewrite) {
      o.status = LoadResult::Status::not_regular;
      return;
    }
    // Waits for a pipe's writer, as any reader of it does.
    o.fd.reset(fs.openat(AT_FDCWD, path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC, 0));
  }
  if (o.fd.get() < 0 || fs.fstat(o.fd.get(), &o.st) != 0) return;
  o.moved = !same_file(o.st, kind);
  o.status = LoadResult::Status::loaded;
}

}  // namespace

LoadResult load_into(const FileRequest& request, std::span<std::uint8_t> buffer, HeldFile* held,
                     FileSystem& fs) {
  LoadResult r;
  Opened o;
  bool locked = false;
  bool settled = false;
  // A name that another program renames a new file to between our open and
  // our lock would leave us holding the old file; a few tries settle it.
  for (int attempt = 0; attempt < 4 && !settled; ++attempt) {
    ResolvedName name = resolve_name(request, fs);
    if (!name.matches.empty()) {
      r.status = LoadResult::Status::ambiguous;
      r.matches = std::move(name.matches);
      return r;
    }
    r.real_name = std::move(name.path);
    o = Opened{};
    open_font(fs, r.real_name, request.for_rewrite, o);
    if (o.status != LoadResult::Status::loaded) {
      r.status = o.status;
      return r;
    }
    if (!request.for_rewrite) {
      settled = !o.moved;
      continue;
    }
    locked = fs.flock(o.fd.get(), LOCK_EX | LOCK_NB) == 0;
    if (!locked && errno == EWOULDBLOCK) {
      r.status = LoadResult::Status::locked;
      return r;
    }
    // Where the file system has no locks, the check before the rename still
    // keeps a stale copy from winning.
    struct stat now;
    settled = !o.moved && fs.stat(r.real_name.c_str(), &now) == 0 && same_file(now, o.st);
  }
  // A name that kept changing under us is as good as missing.
  if (!settled || (request.for_rewrite && !S_ISREG(o.st.st_mode))) {
    r.status = LoadResult::Status::not_found;
    return r;
  }
  r.status = LoadResult::Status::loaded;
  while (r.size < buffer.size()) {
    ssize_t n = fs.read(o.fd.get(), buffer.data() + r.size, buffer.size() - r.size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      r.status = LoadResult::Status::read_failed;
      r.error = std::strerror(errno);
      return r;
    }
    if (n == 0) break;
    r.size += static_cast<std::size_t>(n);
  }
  if (request.for_rewrite && held != nullptr) {
    // Through a symbolic link the file it points to is replaced, not the link.
    std::string path;
    if (fs.realpath(r.real_name.c_str(), &path) != 0) path = r.real_name;
    *held =
        HeldFile(std::move(o.fd), locked, r.real_name, std::move(path), o.st, buffer.first(r.size));
  }
  return r;
}

}  // namespace kvt
