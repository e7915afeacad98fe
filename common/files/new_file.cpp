#include "files/new_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "files/name_lookup.h"
#include "system/platform.h"

#if KVT_HAVE_GETRANDOM
#include <sys/random.h>
#endif

namespace kvt {
namespace {

constexpr char suffix_letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr std::size_t suffix_length = 6;

// Random bytes for the suffix: the system's where it has a call for them,
// else mixed from what differs between runs and between calls.
void random_bytes(unsigned char* bytes, std::size_t n) {
#if KVT_HAVE_GETRANDOM
  if (getrandom(bytes, n, GRND_NONBLOCK) == static_cast<ssize_t>(n)) return;
#endif
  static std::uint64_t calls = 0;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::uint64_t x = static_cast<std::uint64_t>(getpid()) << 32 ^
                    static_cast<std::uint64_t>(now.tv_sec) * 1000000007u ^
                    static_cast<std::uint64_t>(now.tv_nsec) ^
                    reinterpret_cast<std::uintptr_t>(&now) ^ ++calls * 0x9E3779B97F4A7C15u;
  for (std::size_t i = 0; i < n; ++i) {
    // splitmix64: every bit of x reaches every byte.
    x += 0x9E3779B97F4A7C15u;
    std::uint64_t z = x;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    bytes[i] = static_cast<unsigned char>(z ^ (z >> 31));
  }
}

// Six letters or digits no other run is likely to pick at the same time.
std::string random_suffix() {
  unsigned char bytes[suffix_length];
  random_bytes(bytes, sizeof bytes);
  std::string s;
  for (unsigned char b : bytes) s += suffix_letters[b % (sizeof suffix_letters - 1)];
  return s;
}

bool is_suffix(std::string_view s) {
  if (s.size() != suffix_length) return false;
  for (char c : s) {
    if (std::strchr(suffix_letters, c) == nullptr || c == '\0') return false;
  }
  return true;
}

// A file without a name in the folder dir, where the system and the file
// system make them; else -1, errno saying why.
int open_unnamed(FileSystem& fs, int dir) {
#if KVT_HAVE_O_TMPFILE
  return fs.openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
#else
  (void)fs;
  (void)dir;
  errno = EOPNOTSUPP;
  return -1;
#endif
}

// Errors that say the file system or the kernel makes no unnamed files.
bool no_unnamed_files(int err) { return err == EOPNOTSUPP || err == EISDIR || err == EINVAL; }

// The path under /proc that names the unnamed file fd, made before the
// link so that nothing is left to do between the link and the rename.
std::string unnamed_file_path(int fd) {
#if KVT_HAVE_O_TMPFILE
  return "/proc/self/fd/" + std::to_string(fd);
#else
  (void)fd;
  return "";
#endif
}

// Gives the unnamed file fd, made by open_unnamed, the name in dir.
// self is unnamed_file_path(fd).
int link_unnamed(FileSystem& fs, int fd, const std::string& self, int dir, const char* name) {
#if KVT_HAVE_O_TMPFILE
  int linked = fs.linkat(AT_FDCWD, self.c_str(), dir, name, AT_SYMLINK_FOLLOW);
#if KVT_HAVE_AT_EMPTY_PATH
  if (linked != 0 && errno == ENOENT)  // no /proc
    linked = fs.linkat(fd, "", dir, name, AT_EMPTY_PATH);
#else
  (void)fd;
#endif
  return linked;
#else
  (void)fs, (void)fd, (void)self, (void)dir, (void)name;
  errno = EOPNOTSUPP;
  return -1;
#endif
}

// FNV-1a: a digest that tells long names apart.
std::uint32_t name_digest(const std::string& s) {
  std::uint32_t h = 2166136261u;
  for (char c : s) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  return h;
}

}  // namespace

std::string new_file_prefix(const std::string& base, std::string_view tag) {
  std::string prefix = "." + base.substr(0, 200);
  if (base.size() > 200) {
    char digest[16];
    std::snprintf(digest, sizeof digest, "~%08x", name_digest(base));
    prefix += digest;
  }
  prefix.append(".").append(tag).append("-");
  return prefix;
}

NewFile::NewFile(FileSystem& fs, const std::string& target, std::string_view tag,
                 const ReplaceHooks& hooks)
    : fs_(fs),
      folder_(folder_of(target)),
      base_(name_in_folder(target)),
      prefix_(new_file_prefix(base_, tag)),
      hooks_(hooks),
      dir_(fs, -1),
      file_(fs, -1) {}

NewFile::~NewFile() {
  if (!name_.empty()) {
    fs_.unlinkat(dir_.get(), name_.c_str(), 0);
    name_is("");
  }
  if (holding_ && !in_place_ && hooks_.release_signals) hooks_.release_signals();
}

bool NewFile::failed(const std::string& what, int err) {
  error_ = what + ": " + std::strerror(err);
  return false;
}

void NewFile::name_is(std::string name) {
  name_ = std::move(name);
  path_ = name_.empty() ? "" : join_path(folder_, name_);
  if (hooks_.on_temp_name) hooks_.on_temp_name(path_.c_str());
}

bool NewFile::create() {
  dir_.reset(fs_.openat(AT_FDCWD, folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
  if (dir_.get() < 0) return failed("cannot open the folder " + folder_, errno);
  file_.reset(open_unnamed(fs_, dir_.get()));
  if (file_.get() < 0 && no_unnamed_files(errno)) {
    // A named file instead, announced before any signal can end us.
    if (hooks_.hold_signals) hooks_.hold_signals();
    for (int tries = 0; file_.get() < 0 && tries < 100; ++tries) {
      std::string name = prefix_ + random_suffix();
      file_.reset(
          fs_.openat(dir_.get(), name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600));
      if (file_.get() >= 0) name_is(std::move(name));
      if (file_.get() < 0 && errno != EEXIST) break;
    }
    const int err = errno;
    if (hooks_.release_signals) hooks_.release_signals();
    errno = err;
  }
  if (file_.get() < 0) return failed("cannot create a new file in " + folder_, errno);
  return true;
}

bool NewFile::take_over(const struct stat& old, mode_t bits) {
  // The owner first, then the bits: a change of owner can clear mode bits.
  if (fs_.fchown(file_.get(), old.st_uid, old.st_gid) != 0)
    (void)fs_.fchown(file_.get(), static_cast<uid_t>(-1), old.st_gid);
  // Some file systems take a change of owner without a word: what counts
  // is what it has now.
  struct stat now;
  if (fs_.fstat(file_.get(), &now) != 0) return failed("cannot read the new file", errno);
  owner_ = now.st_uid;
  group_ = now.st_gid;
  // A set-user-ID or set-group-ID bit would now act for someone else, and
  // the group's bits were meant for the old group: members of another get
  // no more than everyone else.
  mode_t mode = old.st_mode & bits & 07777;
  if (owner_ != old.st_uid) mode &= ~static_cast<mode_t>(S_ISUID);
  if (group_ != old.st_gid) {
    mode &= ~static_cast<mode_t>(S_ISGID);
    mode = (mode & ~static_cast<mode_t>(S_IRWXG)) | (mode & S_IRWXG & ((mode & S_IRWXO) << 3));
  }
  if (fs_.fchmod(file_.get(), mode) != 0) return failed("cannot set permissions", errno);
  return true;
}

bool NewFile::write(std::span<const std::uint8_t> bytes) {
  if (!fs_.write_all(file_.get(), bytes.data(), bytes.size())) return failed("cannot write", errno);
  return true;
}

bool NewFile::flush() {
  if (fs_.fsync(file_.get()) != 0) return failed("cannot flush to disk", errno);
  return true;
}

void NewFile::hold_signals() {
  if (holding_) return;
  if (hooks_.hold_signals) hooks_.hold_signals();
  holding_ = true;
}

bool NewFile::put_in_place() {
  if (name_.empty()) {
    // Everything the name needs is made first, and announced (signals
    // wait, so no handler acts on it early): then the link and the rename
    // follow each other with nothing between.
    const std::string self = unnamed_file_path(file_.get());
    int linked = -1;
    for (int tries = 0; linked != 0 && tries < 100; ++tries) {
      name_is(prefix_ + random_suffix());
      linked = link_unnamed(fs_, file_.get(), self, dir_.get(), name_.c_str());
      if (linked != 0) {
        const int err = errno;
        name_is("");  // the name is not ours: another file has it, or none does
        if (err != EEXIST) return failed("cannot name the new file", err);
      }
    }
    if (linked != 0) return failed("cannot name the new file", EEXIST);
  }
  if (fs_.renameat(dir_.get(), name_.c_str(), dir_.get(), base_.c_str()) != 0)
    return failed("cannot rename over the old file", errno);
  in_place_ = true;
  name_is("");
  return true;
}

bool NewFile::flush_folder() {
  // Until the folder is on disk, a crash could bring the old name back.
  if (fs_.fsync(dir_.get()) != 0) return failed("cannot flush the folder to disk", errno);
  return true;
}

void remove_leftovers(FileSystem& fs, const std::string& target, std::string_view tag) {
  const std::string folder = folder_of(target);
  const std::string prefix = new_file_prefix(name_in_folder(target), tag);
  std::vector<std::string> found;
  (void)fs.read_folder(folder.c_str(), [&](const char* name) {
    std::string_view n(name);
    if (n.size() > prefix.size() && n.substr(0, prefix.size()) == prefix &&
        is_suffix(n.substr(prefix.size())))
      found.emplace_back(name);
  });
  for (const std::string& name : found) {
    const std::string path = join_path(folder, name);
    struct stat st;
    if (fs.lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
      (void)fs.unlinkat(AT_FDCWD, path.c_str(), 0);
  }
}

}  // namespace kvt
