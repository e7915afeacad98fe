// Writing (and reading) a whole block of bytes at a descriptor. Safe to
// call from a signal handler: they use nothing but write(2), pwrite(2) and
// pread(2).
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace kvt {

// Writes all size bytes of data to fd, going on after short writes and
// interruptions. Returns false on the first error (errno tells which) or
// when fd takes nothing more.
bool write_all(int fd, const void* data, std::size_t size);

// The same at a file offset, with pwrite(2): the descriptor's own offset
// stays where it was.
bool pwrite_all(int fd, const void* data, std::size_t size, off_t offset);

// Reads size bytes at offset with pread(2); false on an error or where
// fewer are there.
bool pread_all(int fd, void* data, std::size_t size, off_t offset);

}  // namespace kvt
