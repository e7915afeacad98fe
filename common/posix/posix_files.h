// Files on a POSIX file system, the way the tools expect them: names that
// match regardless of case, pipes read without joining them, a font held
// against a second maker, and a replace that is all or nothing.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "file_system.h"
#include "machine.h"

namespace kvt {

struct ResolvedName {
  std::string path;                  // the name on disk, when one was chosen
  std::vector<std::string> matches;  // else the names that match it equally well
};

// The path on disk the request stands for, component by component: the
// component as typed (for the last one, with the added extension in
// capitals, then in small letters); else as file_name spells it; else the
// one entry of its folder that equals it ignoring ASCII case. Several such
// entries make the name ambiguous. A component nothing matches is kept as
// file_name spells it. A lower-case name on disk, typed as it is, is thus
// found without reading its folder.
ResolvedName resolve_name(const FileRequest& request);

// A font read for rewriting: its descriptor, locked against other makers,
// and what it was when it was read. Closing the descriptor ends the lock.
class HeldFile {
 public:
  HeldFile() = default;
  ~HeldFile();
  HeldFile(HeldFile&& other) noexcept;
  HeldFile& operator=(HeldFile&& other) noexcept;

  bool held() const { return fd_ >= 0; }
  const std::string& name() const { return name_; }  // as LoadResult::real_name gave it
  const std::string& path() const { return path_; }  // the file itself, symbolic links followed
  const struct stat& as_read() const { return as_read_; }

 private:
  friend LoadResult load_into(const FileRequest&, std::span<std::uint8_t>, HeldFile*);
  int fd_ = -1;
  std::string name_;
  std::string path_;
  struct stat as_read_ {};
};

// Finds the file (resolve_name), decides what it is before reading it, and
// reads up to buffer.size() bytes of it into buffer. A regular file must
// open for reading and writing; a pipe or a device is read without being
// opened for writing (a pipe to its end, once a writer has come), but the
// same write access is asked of it. A request for rewriting takes regular
// files only and locks the file (flock) into held, which then keeps it.
LoadResult load_into(const FileRequest& request, std::span<std::uint8_t> buffer,
                     HeldFile* held = nullptr);

// What the caller of replace_atomically hears of on the way.
struct ReplaceHooks {
  // A new file has the name path (absolute where the font's is); "" once it
  // is gone or renamed. A signal handler can remove it meanwhile.
  std::function<void(const char* path)> on_temp_name;
  // Catchable signals are to wait from here. After a successful rename
  // (the only change that cannot be undone) they are never released: the
  // caller should end soon after, and with status 0 even if one came.
  std::function<void()> hold_signals;
  std::function<void()> release_signals;
};

// Writes header and data to a new file in the font's folder, with the
// font's owner where it may and its permission bits, flushes it to disk,
// checks that the font is still the file that was read, renames the new
// file over it and flushes the folder. The new file has no name until just
// before the rename (where the file system allows), so a killed run leaves
// none behind. Until the rename, every failure leaves the font untouched and
// no new file.
ReplaceResult replace_atomically(const HeldFile& font, std::span<const std::uint8_t> header,
                                 std::span<const std::uint8_t> data, FileSystem& fs,
                                 const ReplaceHooks& hooks = {});

}  // namespace kvt
