#include "posix_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "write_all.h"

namespace kvt {
namespace {

bool equal_ignoring_ascii_case(const char* a, const std::string& b) {
  std::size_t i = 0;
  for (; a[i] != '\0' && i < b.size(); ++i) {
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
    if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return a[i] == '\0' && i == b.size();
}

bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// The entry of folder dir that matches component ignoring case, if any.
std::optional<std::string> find_in_folder(const std::string& dir, const std::string& component) {
  std::unique_ptr<DIR, int (*)(DIR*)> d(opendir(dir.c_str()), closedir);
  if (!d) return std::nullopt;
  std::optional<std::string> best;
  while (const dirent* e = readdir(d.get())) {
    if (equal_ignoring_ascii_case(e->d_name, component) && (!best || e->d_name < *best))
      best = e->d_name;
  }
  return best;
}

std::string errno_text(int err) { return std::strerror(err); }

bool write_span(int fd, std::span<const std::uint8_t> bytes) {
  return write_all(fd, bytes.data(), bytes.size());
}

std::string folder_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

std::string resolve_name(const std::string& name) {
  auto join = [](const std::string& dir, const std::string& entry) {
    if (dir.empty()) return entry;
    return dir.back() == '/' ? dir + entry : dir + '/' + entry;
  };
  std::string resolved = !name.empty() && name[0] == '/' ? "/" : "";
  std::size_t pos = resolved.size();
  while (true) {
    std::size_t end = std::min(name.find('/', pos), name.size());
    std::string component = name.substr(pos, end - pos);
    std::string exact = join(resolved, component);
    const bool as_is = component.empty() || component == "." || component == ".." || exists(exact);
    std::optional<std::string> match;
    if (!as_is) match = find_in_folder(resolved.empty() ? "." : resolved, component);
    resolved = match ? join(resolved, *match) : exact;
    if (end == name.size()) return resolved;
    pos = end + 1;
  }
}

LoadResult load_into(const std::string& name, std::span<std::uint8_t> buffer) {
  LoadResult r;
  r.real_name = resolve_name(name);
  int fd = open(r.real_name.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    r.status = LoadResult::Status::not_found;
    return r;
  }
  r.status = LoadResult::Status::loaded;
  while (r.size < buffer.size()) {
    ssize_t n = read(fd, buffer.data() + r.size, buffer.size() - r.size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      r.status = LoadResult::Status::read_failed;
      r.error = errno_text(errno);
      break;
    }
    if (n == 0) break;
    r.size += static_cast<std::size_t>(n);
  }
  close(fd);
  return r;
}

std::optional<std::string> replace_atomically(const std::string& target,
                                              std::span<const std::uint8_t> header,
                                              std::span<const std::uint8_t> data,
                                              const ReplaceHooks& hooks) {
  // Through a symbolic link the file it points to is replaced, not the link.
  std::string real = target;
  if (char* rp = realpath(target.c_str(), nullptr)) {
    real = rp;
    std::free(rp);
  }
  struct stat st;
  if (stat(real.c_str(), &st) != 0) return errno_text(errno);
  // Renaming a new file over a device or a pipe would replace the node
  // itself, not write into it.
  if (!S_ISREG(st.st_mode)) return "not a regular file";

  std::string folder = folder_of(real);
  // The new file's name stays within the 255 bytes a name may have, however
  // long the font's own name is.
  std::string base = real.substr(real.rfind('/') + 1).substr(0, 200);
  std::string temp = folder + "/." + base + ".kvtgen-XXXXXX";
  int fd = hooks.fail_at == ReplaceStep::create ? (errno = EACCES, -1)
                                                : mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return "cannot create a new file in " + folder + ": " + errno_text(errno);
  if (hooks.on_temp_file) hooks.on_temp_file(temp.c_str());

  auto fail = [&](const std::string& what) {
    int err = errno;
    close(fd);
    unlink(temp.c_str());
    if (hooks.on_temp_file) hooks.on_temp_file("");
    return what + ": " + errno_text(err);
  };

  // The same owner where we may keep it (an ordinary user cannot give a
  // file away, and the new file stays theirs), then the same permission
  // bits; in this order, as a change of owner can clear mode bits.
  if (fchown(fd, st.st_uid, st.st_gid) != 0) {
  }
  if (fchmod(fd, st.st_mode & 07777) != 0) return fail("cannot set permissions");
  if (hooks.fail_at == ReplaceStep::write) {
    errno = ENOSPC;
    return fail("cannot write");
  }
  if (!write_span(fd, header) || !write_span(fd, data)) return fail("cannot write");
  if (hooks.fail_at == ReplaceStep::sync) {
    errno = EIO;
    return fail("cannot flush to disk");
  }
  if (fdatasync(fd) != 0) return fail("cannot flush to disk");
  if (close(fd) != 0) {
    fd = -1;
    int err = errno;
    unlink(temp.c_str());
    if (hooks.on_temp_file) hooks.on_temp_file("");
    return "cannot close: " + errno_text(err);
  }
  fd = -1;
  if (hooks.fail_at == ReplaceStep::rename || rename(temp.c_str(), real.c_str()) != 0) {
    int err = hooks.fail_at == ReplaceStep::rename ? EXDEV : errno;
    unlink(temp.c_str());
    if (hooks.on_temp_file) hooks.on_temp_file("");
    return "cannot rename over the old file: " + errno_text(err);
  }
  // The folder is not flushed: a crash before it reaches the disk brings
  // back the old font, whole, and never a part of either.
  if (hooks.on_temp_file) hooks.on_temp_file("");
  return std::nullopt;
}

}  // namespace kvt
