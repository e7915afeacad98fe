#include "files/file_loading.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "files/name_lookup.h"

namespace kvt {
namespace {

struct Opened {
  LoadResult::Status status = LoadResult::Status::not_found;
  UniqueFd fd;
  struct stat st {};
  bool moved = false;  // the name stood for another file by the time it was opened
};

// Opens path the way its kind needs. O_PATH learns what the name is without
// opening it: opening a device can have effects of its own, and opening a
// pipe for writing, as the read-and-write rule would, makes us a writer of
// it that waits for its own end.
void open_font(const std::string& path, bool for_rewrite, Opened& o) {
  UniqueFd probe(open(path.c_str(), O_PATH | O_CLOEXEC));
  struct stat kind;
  if (probe.get() < 0 || fstat(probe.get(), &kind) != 0 || S_ISDIR(kind.st_mode)) return;
  if (S_ISREG(kind.st_mode)) {
    o.fd.reset(open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
  } else {
    // The same access as for a regular file, asked without opening for it.
    if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return;
    if (for_rewrite) {
      o.status = LoadResult::Status::not_regular;
      return;
    }
    // Waits for a pipe's writer, as any reader of it does.
    o.fd.reset(open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC));
  }
  if (o.fd.get() < 0 || fstat(o.fd.get(), &o.st) != 0) return;
  o.moved = !same_file(o.st, kind);
  o.status = LoadResult::Status::loaded;
}

}  // namespace

LoadResult load_into(const FileRequest& request, std::span<std::uint8_t> buffer, HeldFile* held) {
  LoadResult r;
  Opened o;
  bool settled = false;
  // A name that another program renames a new file to between our open and
  // our lock would leave us holding the old file; a few tries settle it.
  for (int attempt = 0; attempt < 4 && !settled; ++attempt) {
    ResolvedName name = resolve_name(request);
    if (!name.matches.empty()) {
      r.status = LoadResult::Status::ambiguous;
      r.matches = std::move(name.matches);
      return r;
    }
    r.real_name = std::move(name.path);
    o = Opened{};
    open_font(r.real_name, request.for_rewrite, o);
    if (o.status != LoadResult::Status::loaded) {
      r.status = o.status;
      return r;
    }
    if (!request.for_rewrite) {
      settled = !o.moved;
      continue;
    }
    if (flock(o.fd.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
      r.status = LoadResult::Status::locked;
      return r;
    }
    // Where the file system has no locks, the check before the rename still
    // keeps a stale copy from winning.
    struct stat now;
    settled = !o.moved && stat(r.real_name.c_str(), &now) == 0 && same_file(now, o.st);
  }
  // A name that kept changing under us is as good as missing.
  if (!settled || (request.for_rewrite && !S_ISREG(o.st.st_mode))) {
    r.status = LoadResult::Status::not_found;
    return r;
  }
  r.status = LoadResult::Status::loaded;
  while (r.size < buffer.size()) {
    ssize_t n = read(o.fd.get(), buffer.data() + r.size, buffer.size() - r.size);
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
    std::string path = r.real_name;
    if (char* rp = realpath(r.real_name.c_str(), nullptr)) {
      path = rp;
      std::free(rp);
    }
    *held = HeldFile(std::move(o.fd), r.real_name, std::move(path), o.st);
  }
  return r;
}

}  // namespace kvt
