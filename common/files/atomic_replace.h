// Replacing a font all or nothing: a new file beside it, flushed, checked
// against what was read, renamed over it, and the folder flushed.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "files/file_system.h"
#include "files/held_file.h"
#include "machine.h"

namespace kvt {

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
