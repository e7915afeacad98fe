/*
 * Compares identity, not names: inode numbers are unique only within one device.
 */
#include "files/held_file.h"

namespace kvt {

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace kvt
