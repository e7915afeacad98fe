// Writing a whole block of bytes to a descriptor. Safe to call from a
// signal handler: it uses nothing but write(2).
#pragma once

#include <cstddef>

namespace kvt {

// Writes all size bytes of data to fd, going on after short writes and
// interruptions. Returns false on the first error (errno tells which) or
// when fd takes nothing more.
bool write_all(int fd, const void* data, std::size_t size);

}  // namespace kvt
