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

ReplaceResult replace_atomically(const HeldFile& font, std::span<const std::uint8_t> header,
                                 std::span<const std::uint8_t> data, FileSystem& fs,
                                 const ReplaceHooks& hooks) {
  const struct stat& st = font.as_read();
  // Renaming a new file over a device or a pipe would replace the node
  // itself, not write into it.
  if (!S_ISREG(st.st_mode)) return {ReplaceResult::Status::unchanged, "not a regular file"};

  NewFile file(fs, font.path(), maker_tag, hooks);
  // A failed step's reason, and what could not be removed of the new file.
  auto unchanged_by = [&file] {
    file.discard();
    return ReplaceResult{ReplaceResult::Status::unchanged, file.error()};
  };
  if (!file.create()) return unchanged_by();
  // The mode after the last byte, which would clear the set-ID bits.
  if (!file.take_over(st) || !file.write(header) || !file.write(data) ||
      !file.keep_access(font.path().c_str(), font.fd()) || !file.flush())
    return unchanged_by();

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
  if (!file.put_in_place()) return unchanged_by();

  ReplaceResult r;
  if (!file.flush_folder()) {
    r.status = ReplaceResult::Status::not_flushed;
    r.error = file.error();
  }
  if (file.owner() != st.st_uid || file.group() != st.st_gid) {
    r.owner_before = owner_text(st.st_uid, st.st_gid);
    r.owner_after = owner_text(file.owner(), file.group());
  }
  r.not_kept = file.not_kept();
  // The rename gave this name the new file; the old one's other names
  // still lead to the old file.
  r.other_links = now.st_nlink > 1 ? static_cast<unsigned long>(now.st_nlink - 1) : 0;
  return r;
}

std::vector<std::string> remove_replace_leftovers(const HeldFile& font, FileSystem& fs) {
  if (!font.held() || !font.locked()) return {};
  return remove_leftovers(fs, font.path(), maker_tag);
}

}  // namespace kvt
