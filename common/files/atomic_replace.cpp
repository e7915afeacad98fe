#include "files/atomic_replace.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "files/name_lookup.h"

namespace kvt {
namespace {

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
    path_ = join_path(folder_, name_);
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
  return {ReplaceResult::Status::unchanged, what + ": " + std::strerror(err)};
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
            std::string("cannot flush the folder to disk: ") + std::strerror(err)};
  }
  return {};
}

}  // namespace kvt
