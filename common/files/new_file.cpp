#include "files/new_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "ascii_case.h"
#include "files/file_times.h"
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
  if (linked != 0 && errno == ENOENT)  // /proc unmounted since the file was made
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

// Whether a list says more than the mode bits can.
bool is_extended(const std::vector<AclEntry>& acl) {
  return std::any_of(acl.begin(), acl.end(), [](const AclEntry& e) {
    return e.tag == AclEntry::Tag::user || e.tag == AclEntry::Tag::group ||
           e.tag == AclEntry::Tag::mask;
  });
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
      rename_to_(base_),
      prefix_(new_file_prefix(base_, tag)),
      hooks_(hooks),
      dir_(fs, -1),
      file_(fs, -1) {}

void NewFile::discard() {
  if (name_.empty()) return;
  if (fs_.unlinkat(dir_.get(), name_.c_str(), 0) != 0) {
    if (!error_.empty()) error_ += "; ";
    error_ += "the new file " + path_ +
              " is left beside it and cannot be removed: " + std::strerror(errno);
  }
  name_is("");
}

NewFile::~NewFile() {
  discard();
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
  spell_as_on_disk();
  file_.reset(open_unnamed(fs_, dir_.get()));
  if (file_.get() >= 0) {
    // Without /proc an unnamed file can be named only with a privilege
    // that ordinary users lack: a named file then, before anything is
    // written that would be lost.
    struct stat st;
    if (fs_.lstat(unnamed_file_path(file_.get()).c_str(), &st) != 0) {
      file_.reset(-1);
      errno = EOPNOTSUPP;
    }
  }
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

void NewFile::spell_as_on_disk() {
  // A file system that ignores case (FAT, also through FUSE) finds the
  // target under a name spelt otherwise than its entry, and some of them
  // give the entry the spelling of a rename: the new file takes the
  // entry's own, where the target is that entry's file.
  const std::string target = join_path(folder_, base_);
  struct stat st;
  if (fs_.stat(target.c_str(), &st) != 0) return;
  std::vector<std::string> alike;
  bool exact = false;
  (void)fs_.read_folder(folder_.c_str(), [&](const char* name) {
    const std::string_view n(name);
    exact = exact || n == base_;
    if (n != base_ && equal_ignoring_ascii_case(n, base_)) alike.emplace_back(name);
  });
  // On a file system that tells case apart, the target found is an entry of
  // its own spelling; where none is, the one entry alike is what was found
  // (FUSE may number the two names' nodes apart, so only their size and
  // time are compared).
  if (exact || alike.size() != 1) return;
  struct stat entry;
  const std::string spelt = join_path(folder_, alike.front());
  if (fs_.lstat(spelt.c_str(), &entry) == 0 && entry.st_dev == st.st_dev &&
      entry.st_size == st.st_size && modification_time(entry) == modification_time(st))
    rename_to_ = alike.front();
}

bool NewFile::take_over(const struct stat& old, mode_t bits) {
  old_ = old;
  bits_ = bits;
  // The owner first, then the rest (keep_access): a change of owner can
  // clear mode bits and the attribute of file capabilities.
  if (fs_.fchown(file_.get(), old.st_uid, old.st_gid) != 0)
    (void)fs_.fchown(file_.get(), static_cast<uid_t>(-1), old.st_gid);
  // Some file systems take a change of owner without a word: what counts
  // is what it has now.
  struct stat now;
  if (fs_.fstat(file_.get(), &now) != 0) return failed("cannot read the new file", errno);
  owner_ = now.st_uid;
  group_ = now.st_gid;
  return true;
}

bool NewFile::keep_access(const char* old_path, int old_fd) {
  not_kept_.clear();
  // A set-user-ID or set-group-ID bit would now act for someone else, and
  // the group's bits were meant for the old group: members of another get
  // no more than everyone else.
  mode_t mode = old_.st_mode & bits_ & 07777;
  if (owner_ != old_.st_uid) mode &= ~static_cast<mode_t>(S_ISUID);
  const bool group_changed = group_ != old_.st_gid;
  if (group_changed) mode &= ~static_cast<mode_t>(S_ISGID);
  const unsigned others = mode & 7u;
  auto for_group = [&](unsigned perms) { return group_changed ? perms & others : perms; };

  // With an access control list, the mode's group bits are its mask, and
  // the owning group has what its own entry gives, within the mask.
  unsigned group_bits = for_group((mode >> 3) & 7u);
  bool list_kept = false;
  std::vector<AclEntry> acl;
  if (fs_.acl_get(old_fd, old_path, &acl) != 0) {
    not_kept_.push_back("its access control list (" + std::string(std::strerror(errno)) + ")");
    group_bits &= others;
  } else if (is_extended(acl)) {
    unsigned own = 0;
    for (AclEntry& e : acl) {
      if (e.tag == AclEntry::Tag::owning_group) own = e.perms = for_group(e.perms);
    }
    if (fs_.acl_set(file_.get(), acl) == 0) {
      list_kept = true;
      group_bits = (mode >> 3) & 7u;  // the mask, as it was
    } else {
      not_kept_.push_back("its access control list");
      group_bits = own & (mode >> 3) & 7u;
    }
  }
  mode = (mode & ~static_cast<mode_t>(S_IRWXG)) | static_cast<mode_t>(group_bits << 3);
  if (!list_kept) {
    // A folder's default list is inherited by every new file in it; what
    // the old file did not have, the new one must not either. A list that
    // cannot be read (without libacl) may be such a one.
    std::vector<AclEntry> inherited;
    const bool plain =
        fs_.acl_get(file_.get(), nullptr, &inherited) == 0 && !is_extended(inherited);
    if (!plain && fs_.acl_set(file_.get(), {{AclEntry::Tag::owner, 0, (mode >> 6) & 7u},
                                            {AclEntry::Tag::owning_group, 0, group_bits},
                                            {AclEntry::Tag::others, 0, others}}) != 0)
      return failed("cannot set permissions", errno);
  }
  keep_xattrs(old_path);
  if (const mode_t left = old_.st_mode & 07000 & ~bits_; left != 0) {
    char text[64];
    std::snprintf(text, sizeof text, "its set-ID and sticky bits %04o",
                  static_cast<unsigned>(left));
    not_kept_.emplace_back(text);
  }
  return set_mode(mode, old_.st_mode & 07777);
}

void NewFile::keep_xattrs(const char* old_path) {
  std::vector<char> names;
  ssize_t n = 0;
  for (int tries = 0;; ++tries) {
    n = fs_.listxattr(old_path, names.data(), names.size());
    if (n >= 0 && static_cast<std::size_t>(n) <= names.size()) break;
    if (n >= 0 || errno == ERANGE) {
      // The list grew since it was sized: sized again, but not for ever.
      if (tries < 8) {
        names.resize(n < 0 ? names.size() * 2 + 256 : static_cast<std::size_t>(n));
        continue;
      }
      errno = ERANGE;
    }
    // A file system without them had none to keep.
    if (errno != ENOTSUP && errno != ENOSYS)
      not_kept_.push_back("its extended attributes (" + std::string(std::strerror(errno)) + ")");
    return;
  }
  std::vector<char> value;
  for (std::size_t at = 0; at < static_cast<std::size_t>(n);) {
    // Each name ends with a zero byte; one that does not ends at the list's end.
    const std::string name(names.data() + at,
                           strnlen(names.data() + at, static_cast<std::size_t>(n) - at));
    at += name.size() + 1;
    if (name.empty()) continue;
    // The system's list says which to leave (those only the kernel
    // writes), and which are permissions: the access control lists, kept
    // above; others of those (NFSv4's) are not kept.
    const int action = fs_.xattr_action(name.c_str());
    if (action == 1 ||
        (action == 2 && (name == "system.posix_acl_access" || name == "system.posix_acl_default")))
      continue;
    bool kept = action == 0;
    if (kept) {
      ssize_t size = -1;
      for (int tries = 0; tries < 8 && size < 0; ++tries) {
        size = fs_.getxattr(old_path, name.c_str(), nullptr, 0);
        if (size < 0) break;
        value.resize(static_cast<std::size_t>(size));
        size = fs_.getxattr(old_path, name.c_str(), value.data(), value.size());
        if (size < 0 && errno != ERANGE) break;
      }
      value.resize(size < 0 ? 0 : static_cast<std::size_t>(size));
      kept =
          size >= 0 && (already_has(name, value) ||
                        fs_.fsetxattr(file_.get(), name.c_str(), value.data(), value.size()) == 0);
    }
    if (!kept) not_kept_.push_back("its extended attribute " + name);
  }
}

bool NewFile::already_has(const std::string& name, const std::vector<char>& value) {
  // A security module labels every new file (SELinux): where the label is
  // the old one's already, there is nothing to set, and no privilege needed.
  std::vector<char> mine(value.size() + 1);
  const ssize_t n = fs_.fgetxattr(file_.get(), name.c_str(), mine.data(), mine.size());
  return n >= 0 && static_cast<std::size_t>(n) == value.size() &&
         std::equal(value.begin(), value.end(), mine.begin());
}

bool NewFile::set_mode(mode_t mode, mode_t most) {
  if (fs_.fchmod(file_.get(), mode) == 0) return true;
  const int err = errno;
  // The file is ours, so only a file system that stores no permissions
  // (FAT, many FUSE ones) refuses: every file there shows what the mount
  // gives them all.
  if (err != EPERM && err != ENOSYS && err != EOPNOTSUPP && err != ENOTSUP)
    return failed("cannot set permissions", err);
  struct stat now;
  if (fs_.fstat(file_.get(), &now) != 0) return failed("cannot read the new file", errno);
  const mode_t shown = now.st_mode & 07777;
  if ((shown & ~most) != 0) return failed("cannot set permissions", err);
  if (shown != mode) {
    char text[64];
    std::snprintf(text, sizeof text, "its permission bits %04o (now %04o)",
                  static_cast<unsigned>(mode), static_cast<unsigned>(shown));
    not_kept_.emplace_back(text);
  }
  return true;
}

bool NewFile::give_mode(mode_t mode) {
  const bool given = set_mode(mode, 07777);
  not_kept_.clear();  // a new file had nothing to keep
  return given;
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
  if (fs_.renameat(dir_.get(), name_.c_str(), dir_.get(), rename_to_.c_str()) != 0)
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

std::vector<std::string> remove_leftovers(FileSystem& fs, const std::string& target,
                                          std::string_view tag) {
  const std::string folder = folder_of(target);
  const std::string prefix = new_file_prefix(name_in_folder(target), tag);
  std::vector<std::string> found;
  (void)fs.read_folder(folder.c_str(), [&](const char* name) {
    std::string_view n(name);
    if (n.size() > prefix.size() && n.substr(0, prefix.size()) == prefix &&
        is_suffix(n.substr(prefix.size())))
      found.emplace_back(name);
  });
  std::vector<std::string> kept;
  for (const std::string& name : found) {
    const std::string path = join_path(folder, name);
    struct stat st;
    if (fs.lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        fs.unlinkat(AT_FDCWD, path.c_str(), 0) != 0 && errno != ENOENT)
      kept.push_back(path + " (" + std::strerror(errno) + ")");
  }
  return kept;
}

}  // namespace kvt
