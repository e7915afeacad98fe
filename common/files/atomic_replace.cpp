#include "files/atomic_replace.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "files/file_times.h"

namespace kvt {
namespace {

// The new files of the maker's replace are ".NAME.kvtgen-XXXXXX".
constexpr std::string_view maker_tag = "kvtgen";

ReplaceResult unchanged(const std::string& what, int err) {
  return {ReplaceResult::Status::unchanged, what + ": " + std::strerror(err)};
}

struct Owner {
  uid_t uid;
  gid_t gid;
};

// Gives the new file the old one's owner and group where we may (only
// root may give a file away); else the group alone, which a member of it
// may give; else it stays ours. The owner and group it then has, as the
// file system tells them (some take a change of owner without a word).
bool keep_owner(FileSystem& fs, int fd, const struct stat& old, Owner* got) {
  if (fs.fchown(fd, old.st_uid, old.st_gid) != 0)
    (void)fs.fchown(fd, static_cast<uid_t>(-1), old.st_gid);
  struct stat now;
  if (fs.fstat(fd, &now) != 0) return false;
  *got = {now.st_uid, now.st_gid};
  return true;
}

// The old file's permission bits for the new one with the owner and group
// it got. A set-user-ID or set-group-ID bit would now act for someone else,
// and the group's bits were meant for the old group: members of another
// get no more than everyone else.
mode_t mode_for(const struct stat& old, Owner got) {
  mode_t mode = old.st_mode & 07777;
  if (got.uid != old.st_uid) mode &= ~static_cast<mode_t>(S_ISUID);
  if (got.gid != old.st_gid) {
    mode &= ~static_cast<mode_t>(S_ISGID);
    mode = (mode & ~static_cast<mode_t>(S_IRWXG)) | (mode & S_IRWXG & ((mode & S_IRWXO) << 3));
  }
  return mode;
}

// "user:group", each by name where the system knows one, else by number.
std::string owner_text(uid_t uid, gid_t gid) {
  std::vector<char> buffer(16384);
  std::string user = std::to_string(uid), group = std::to_string(gid);
  passwd pw;
  passwd* found_user = nullptr;
  if (getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &found_user) == 0 && found_user)
    user = found_user->pw_name;
  struct group gr;
  struct group* found_group = nullptr;
  if (getgrgid_r(gid, &gr, buffer.data(), buffer.size(), &found_group) == 0 && found_group)
    group = found_group->gr_name;
  return user + ":" + group;
}

enum class Check { same, changed, failed };

// Whether the font still holds the bytes that were read: a clock coarser
// than two writes (older kernels, FAT) leaves the times as they were.
Check same_bytes(FileSystem& fs, const HeldFile& font) {
  const std::span<const std::uint8_t> bytes = font.bytes();
  std::vector<std::uint8_t> chunk(std::min<std::size_t>(bytes.size(), 65536));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const std::size_t want = std::min(chunk.size(), bytes.size() - done);
    const ssize_t n = fs.pread(font.fd(), chunk.data(), want, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Check::failed;
    if (n == 0) return Check::changed;  // shorter than it was
    if (std::memcmp(chunk.data(), bytes.data() + done, static_cast<std::size_t>(n)) != 0)
      return Check::changed;
    done += static_cast<std::size_t>(n);
  }
  return Check::same;
}

// Whether the font's name still stands for the file that was read, as it
// was read; now is what the name stands for.
Check still_as_read(FileSystem& fs, const HeldFile& font, struct stat* now) {
  const struct stat& st = font.as_read();
  if (fs.stat(font.path().c_str(), now) != 0 || !same_file(*now, st) ||
      now->st_size != st.st_size || modification_time(*now) != modification_time(st) ||
      change_time(*now) != change_time(st))
    return Check::changed;
  return same_bytes(fs, font);
}

}  // namespace

ReplaceResult replace_atomically(const HeldFile& font, std::span<const std::uint8_t> header,
                                 std::span<const std::uint8_t> data, FileSystem& fs,
                                 const ReplaceHooks& hooks) {
  const struct stat& st = font.as_read();
  // Renaming a new file over a device or a pipe would replace the node
  // itself, not write into it.
  if (!S_ISREG(st.st_mode)) return {ReplaceResult::Status::unchanged, "not a regular file"};

  NewFile file(fs, font.path(), maker_tag, hooks);
  if (!file.create()) return {ReplaceResult::Status::unchanged, file.error()};
  // The owner first, then the bits: a change of owner can clear mode bits.
  Owner got{};
  if (!keep_owner(fs, file.fd(), st, &got)) return unchanged("cannot read the new file", errno);
  if (fs.fchmod(file.fd(), mode_for(st, got)) != 0)
    return unchanged("cannot set permissions", errno);
  if (!file.write(header) || !file.write(data) || !file.flush())
    return {ReplaceResult::Status::unchanged, file.error()};

  // From here to the end a signal waits, so that a run ended by one has
  // always left the font as it was.
  file.hold_signals();
  struct stat now;
  switch (still_as_read(fs, font, &now)) {
    case Check::same:
      break;
    case Check::changed:
      return {ReplaceResult::Status::changed, ""};
    case Check::failed:
      return unchanged("cannot read it again", errno);
  }
  if (!file.put_in_place()) return {ReplaceResult::Status::unchanged, file.error()};

  ReplaceResult r;
  if (!file.flush_folder()) {
    r.status = ReplaceResult::Status::not_flushed;
    r.error = file.error();
  }
  if (got.uid != st.st_uid || got.gid != st.st_gid) {
    r.owner_before = owner_text(st.st_uid, st.st_gid);
    r.owner_after = owner_text(got.uid, got.gid);
  }
  // The rename gave this name the new file; the old one's other names
  // still lead to the old file.
  r.other_links = now.st_nlink > 1 ? static_cast<unsigned long>(now.st_nlink - 1) : 0;
  return r;
}

void remove_replace_leftovers(const HeldFile& font, FileSystem& fs) {
  if (font.held() && font.locked()) remove_leftovers(fs, font.path(), maker_tag);
}

}  // namespace kvt
