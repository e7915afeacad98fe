// Reading a font into the work buffer: the name found on disk, what kind
// of file it is decided before it is opened for reading, and, for a
// rewrite, the file locked and held until the replace.
#pragma once

#include <cstdint>
#include <span>

#include "files/file_system.h"
#include "files/held_file.h"
#include "machine.h"

namespace kvt {

// Finds the file (resolve_name), decides what it is before reading it, and
// reads up to buffer.size() bytes of it into buffer. A regular file must
// open for reading and writing; a pipe or a device is read without being
// opened for writing (a pipe to its end, once a writer has come), but the
// same write access is asked of it. A request for rewriting takes regular
// files only and locks the file (flock) into held, which then keeps it and
// the part of buffer that was filled. Every system call goes through fs.
LoadResult load_into(const FileRequest& request, std::span<std::uint8_t> buffer,
                     HeldFile* held = nullptr, FileSystem& fs = system_file_system());

}  // namespace kvt
