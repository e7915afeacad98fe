#include "posix_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

namespace kvt {
namespace {

char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool equal_ignoring_ascii_case(const char* a, const std::string& b) {
  std::size_t i = 0;
  for (; a[i] != '\0' && i < b.size(); ++i) {
    if (lower_ascii(a[i]) != lower_ascii(b[i])) return false;
  }
  return a[i] == '\0' && i == b.size();
}

bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// The entries of folder dir that match component ignoring case, sorted.
std::vector<std::string> find_in_folder(const std::string& dir, const std::string& component) {
  std::vector<std::string> found;
  std::unique_ptr<DIR, int (*)(DIR*)> d(opendir(dir.c_str()), closedir);
  if (!d) return found;
  while (const dirent* e = readdir(d.get())) {
    if (equal_ignoring_ascii_case(e->d_name, component)) found.emplace_back(e->d_name);
  }
  std::sort(found.begin(), found.end());
  return found;
}

std::string join(const std::string& dir, const std::string& entry) {
  if (dir.empty()) return entry;
  return dir.back() == '/' ? dir + entry : dir + '/' + entry;
}

std::string errno_text(int err) { return std::strerror(err); }

std::string folder_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// A descriptor that closes itself.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd& operator=(Fd&& other) noexcept {
    reset(other.release());
    return *this;
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

struct Opened {
  LoadResult::Status status = LoadResult::Status::not_found;
  Fd fd;
  struct stat st {};
  bool moved = false;  // the name stood for another file by the time it was opened
};

// Opens path the way its kind needs. O_PATH learns what the name is without
// opening it: opening a device can have effects of its own, and opening a
// pipe for writing, as the read-and-write rule would, makes us a writer of
// it that waits for its own end.
void open_font(const std::string& path, bool for_rewrite, Opened& o) {
  Fd probe(open(path.c_str(), O_PATH | O_CLOEXEC));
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

// Six letters or digits no other run is likely to pick at the same time.
std::string random_suffix() {
  static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char bytes[6];
  if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    unsigned long seed = static_cast<unsigned long>(getpid()) * 2654435761u ^
                         static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(&seed));
    for (unsigned char& b : bytes) b = static_cast<unsigned char>(seed >>= 5);
  }
  std::string s;
  for (unsigned char b : bytes) s += letters[b % (sizeof letters - 1)];
  return s;
}

}  // namespace

ResolvedName resolve_name(const FileRequest& request) {
  // The two spellings differ only in letters, so their components line up.
  const std::string& upper = request.file_name;
  const std::string& typed = request.typed.size() == upper.size() ? request.typed : upper;
  ResolvedName r;
  std::string resolved = !upper.empty() && upper[0] == '/' ? "/" : "";
  std::size_t pos = resolved.size();
  while (true) {
    const std::size_t end = std::min(upper.find('/', pos), upper.size());
    const bool last = end == upper.size();
    const std::string as_upper = upper.substr(pos, end - pos);
    const std::string as_typed = typed.substr(pos, end - pos);
    std::optional<std::string> chosen;
    if (as_typed.empty() || as_typed == "." || as_typed == "..") chosen = as_typed;
    std::vector<std::string> tries = {as_typed};
    if (last && request.extension_added && as_typed.size() >= 4) {
      std::string small = as_typed;
      std::transform(small.end() - 4, small.end(), small.end() - 4, lower_ascii);
      tries.push_back(small);
    }
    tries.push_back(as_upper);
    for (const std::string& t : tries) {
      if (!chosen && exists(join(resolved, t))) chosen = t;
    }
    if (!chosen) {
      std::vector<std::string> found = find_in_folder(resolved.empty() ? "." : resolved, as_upper);
      if (found.size() > 1) {
        for (const std::string& f : found) r.matches.push_back(join(resolved, f));
        return r;
      }
      chosen = found.empty() ? as_upper : found.front();
    }
    resolved = join(resolved, *chosen);
    if (last) {
      r.path = resolved;
      return r;
    }
    pos = end + 1;
  }
}

HeldFile::~HeldFile() {
  if (fd_ >= 0) close(fd_);
}

HeldFile::HeldFile(HeldFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      name_(std::move(other.name_)),
      path_(std::move(other.path_)),
      as_read_(other.as_read_) {}

HeldFile& HeldFile::operator=(HeldFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    name_ = std::move(other.name_);
    path_ = std::move(other.path_);
    as_read_ = other.as_read_;
  }
  return *this;
}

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
      r.error = errno_text(errno);
      return r;
    }
    if (n == 0) break;
    r.size += static_cast<std::size_t>(n);
  }
  if (request.for_rewrite && held != nullptr) {
    HeldFile h;
    h.name_ = r.real_name;
    // Through a symbolic link the file it points to is replaced, not the link.
    h.path_ = r.real_name;
    if (char* rp = realpath(r.real_name.c_str(), nullptr)) {
      h.path_ = rp;
      std::free(rp);
    }
    h.as_read_ = o.st;
    h.fd_ = o.fd.release();
    *held = std::move(h);
  }
  return r;
}

namespace {

// A descriptor from fs that fs closes.
class FsFd {
 public:
  FsFd(FileSystem& fs, int fd) : fs_(fs), fd_(fd) {}
  ~FsFd() {
    if (fd_ >= 0) fs_.close(fd_);
  }
  FsFd(const FsFd&) = delete;
  FsFd& operator=(const FsFd&) = delete;
  int get() const { return fd_; }
  void reset(int fd) { fd_ = fd; }

 private:
  FileSystem& fs_;
  int fd_;
};

// The new file's name in the font's folder, removed again unless it was
// renamed over the font: the one clean-up every way out of a replace takes.
class TempName {
 public:
  TempName(FileSystem& fs, int dir, std::string folder, const ReplaceHooks& hooks)
      : fs_(fs), dir_(dir), folder_(std::move(folder)), hooks_(hooks) {}
  ~TempName() {
    if (name_.empty()) return;
    fs_.unlinkat(dir_, name_.c_str(), 0);
    renamed();
  }
  TempName(const TempName&) = delete;
  TempName& operator=(const TempName&) = delete;

  const char* name() const { return name_.c_str(); }
  void set(std::string name) {
    name_ = std::move(name);
    path_ = join(folder_, name_);
    if (hooks_.on_temp_name) hooks_.on_temp_name(path_.c_str());
  }
  // It is the font's name now, and nothing is left to remove.
  void renamed() {
    name_.clear();
    if (hooks_.on_temp_name) hooks_.on_temp_name("");
  }

 private:
  FileSystem& fs_;
  int dir_;
  std::string folder_;
  const ReplaceHooks& hooks_;
  std::string name_;
  std::string path_;
};

// Signals wait while this is held, until it goes out of scope; after the
// point of no return they wait for good.
class SignalHold {
 public:
  explicit SignalHold(const ReplaceHooks& hooks) : hooks_(hooks) {}
  ~SignalHold() {
    if (held_ && !for_good_ && hooks_.release_signals) hooks_.release_signals();
  }
  SignalHold(const SignalHold&) = delete;
  SignalHold& operator=(const SignalHold&) = delete;
  void hold() {
    if (hooks_.hold_signals) hooks_.hold_signals();
    held_ = true;
  }
  void for_good() { for_good_ = true; }

 private:
  const ReplaceHooks& hooks_;
  bool held_ = false;
  bool for_good_ = false;
};

ReplaceResult unchanged(const std::string& what, int err) {
  return {ReplaceResult::Status::unchanged, what + ": " + errno_text(err)};
}

// Errors that say the file system or the kernel makes no unnamed files.
bool no_unnamed_files(int err) { return err == EOPNOTSUPP || err == EISDIR || err == EINVAL; }

}  // namespace

ReplaceResult replace_atomically(const HeldFile& font, std::span<const std::uint8_t> header,
                                 std::span<const std::uint8_t> data, FileSystem& fs,
                                 const ReplaceHooks& hooks) {
  const std::string& target = font.path();
  const struct stat& st = font.as_read();
  // Renaming a new file over a device or a pipe would replace the node
  // itself, not write into it.
  if (!S_ISREG(st.st_mode)) return {ReplaceResult::Status::unchanged, "not a regular file"};
  const std::string folder = folder_of(target);
  const std::string base = target.substr(target.rfind('/') + 1);
  // The new file's name stays within the 255 bytes a name may have, however
  // long the font's own name is.
  auto temp_name = [&] { return "." + base.substr(0, 200) + ".kvtgen-" + random_suffix(); };

  // Declared first, so that it lets signals through only once the new
  // file is gone.
  SignalHold signals(hooks);
  FsFd dir(fs, fs.openat(AT_FDCWD, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
  if (dir.get() < 0) {
    const int err = errno;
    return unchanged("cannot open the folder " + folder, err);
  }
  TempName temp(fs, dir.get(), folder, hooks);
  FsFd file(fs, fs.openat(dir.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
  if (file.get() < 0 && no_unnamed_files(errno)) {
    // A named file instead, announced before any signal can end us.
    SignalHold creating(hooks);
    creating.hold();
    for (int tries = 0; file.get() < 0 && tries < 100; ++tries) {
      std::string name = temp_name();
      file.reset(fs.openat(dir.get(), name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600));
      if (file.get() >= 0) temp.set(std::move(name));
      if (file.get() < 0 && errno != EEXIST) break;
    }
  }
  if (file.get() < 0) {
    const int err = errno;
    return unchanged("cannot create a new file in " + folder, err);
  }

  // The same owner where we may keep it (an ordinary user cannot give a
  // file away, and the new file stays theirs), then the same permission
  // bits; in this order, as a change of owner can clear mode bits.
  (void)fs.fchown(file.get(), st.st_uid, st.st_gid);
  if (fs.fchmod(file.get(), st.st_mode & 07777) != 0)
    return unchanged("cannot set permissions", errno);
  if (!fs.write_all(file.get(), header.data(), header.size()) ||
      !fs.write_all(file.get(), data.data(), data.size()))
    return unchanged("cannot write", errno);
  if (fs.fsync(file.get()) != 0) return unchanged("cannot flush to disk", errno);

  // From here to the end a signal waits, so that a run ended by one has
  // always left the font as it was.
  signals.hold();
  struct stat now;
  if (fs.stat(target.c_str(), &now) != 0 || !same_file(now, st) || now.st_size != st.st_size ||
      now.st_mtim.tv_sec != st.st_mtim.tv_sec || now.st_mtim.tv_nsec != st.st_mtim.tv_nsec)
    return {ReplaceResult::Status::changed, ""};
  if (*temp.name() == '\0') {
    // The unnamed file takes a name only now: a link cannot replace, so it
    // gets one of its own and is renamed over the font at once. A run
    // killed between these two calls is the one way to leave a new file
    // behind.
    const std::string self = "/proc/self/fd/" + std::to_string(file.get());
    for (int tries = 0; *temp.name() == '\0' && tries < 100; ++tries) {
      std::string name = temp_name();
      int linked = fs.linkat(AT_FDCWD, self.c_str(), dir.get(), name.c_str(), AT_SYMLINK_FOLLOW);
      if (linked != 0 && errno == ENOENT)  // no /proc
        linked = fs.linkat(file.get(), "", dir.get(), name.c_str(), AT_EMPTY_PATH);
      if (linked == 0) temp.set(std::move(name));
      if (linked != 0 && errno != EEXIST) return unchanged("cannot name the new file", errno);
    }
    if (*temp.name() == '\0') return unchanged("cannot name the new file", EEXIST);
  }
  if (fs.renameat(dir.get(), temp.name(), dir.get(), base.c_str()) != 0)
    return unchanged("cannot rename over the old file", errno);
  temp.renamed();
  signals.for_good();
  // Until the folder is on disk, a crash could bring the old name back.
  if (fs.fsync(dir.get()) != 0) {
    const int err = errno;
    return {ReplaceResult::Status::not_flushed,
            "cannot flush the folder to disk: " + errno_text(err)};
  }
  return {};
}

}  // namespace kvt
