// Replacing a font all or nothing: a new file beside it with the old one's
// owner, group and permissions where the system allows, flushed, checked
// against what was read, renamed over it, and the folder flushed.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "files/file_system.h"
#include "files/held_file.h"
#include "files/new_file.h"
#include "machine.h"

namespace kvt {

// Writes header and data to a new file in the font's folder (NewFile),
// gives it the font's owner and group where the system allows, else the
// group alone, else neither, and the font's permission bits as far as they
// mean the same for the owner and group it got; flushes it to disk; checks
// that the font is still the file that was read (device, inode, size,
// modification and change time, and the bytes read); renames the new file
// over it and flushes the folder. Until the rename, every failure leaves
// the font untouched and no new file. The result tells an owner or group
// that could not be kept, and the font's other hard links, which keep the
// old content.
ReplaceResult replace_atomically(const HeldFile& font, std::span<const std::uint8_t> header,
                                 std::span<const std::uint8_t> data, FileSystem& fs,
                                 const ReplaceHooks& hooks = {});

// "user:group", each by name where the system knows one, else by number.
std::string owner_text(uid_t uid, gid_t gid);

// Removes what a killed replace of font left beside it (remove_leftovers),
// where font holds its lock; what could not be removed, each as "PATH
// (reason)".
std::vector<std::string> remove_replace_leftovers(const HeldFile& font, FileSystem& fs);

}  // namespace kvt
