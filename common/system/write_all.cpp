#include "system/write_all.h"

#include <unistd.h>

#include <cerrno>

namespace kvt {
namespace {

// Moves size bytes at p with transfer(p, n, offset), one call after another,
// going on after short transfers and interruptions; false on the first
// error or when a call moves nothing.
template <class Byte, class Transfer>
bool transfer_all(Byte* p, std::size_t size, off_t offset, Transfer transfer) {
  while (size > 0) {
    ssize_t n = transfer(p, size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
    offset += n;
  }
  return true;
}

}  // namespace

bool write_all(int fd, const void* data, std::size_t size) {
  return transfer_all(static_cast<const char*>(data), size, 0,
                      [fd](const char* p, std::size_t n, off_t) { return write(fd, p, n); });
}

bool pwrite_all(int fd, const void* data, std::size_t size, off_t offset) {
  return transfer_all(
      static_cast<const char*>(data), size, offset,
      [fd](const char* p, std::size_t n, off_t at) { return pwrite(fd, p, n, at); });
}

bool pread_all(int fd, void* data, std::size_t size, off_t offset) {
  return transfer_all(static_cast<char*>(data), size, offset,
                      [fd](char* p, std::size_t n, off_t at) { return pread(fd, p, n, at); });
}

}  // namespace kvt
