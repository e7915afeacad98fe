/*
 * Turns a FontError into message text, putting the byte offset or line number before the reason,
 * or giving the bare reason where no place is known.
 */
#include "font_error.h"

namespace kvt::conv {

std::string describe(const FontError& error) {
  switch (error.where) {
    case FontError::Where::byte:
      return "byte " + std::to_string(error.at) +
             (error.in_decompressed ? " of the unpacked data" : "") + ": " + error.what;
    case FontError::Where::line:
      return "line " + std::to_string(error.at) + ": " + error.what;
    case FontError::Where::nowhere:
      break;
  }
  return error.what;
}

}  // namespace kvt::conv
