// What is wrong with a font's bytes, and where: the message names the line
// of a text font or the byte offset of a binary one, so that the user can
// find the fault with an editor or od(1).
#pragma once

#include <cstddef>
#include <string>

namespace kvt::conv {

struct FontError {
  enum class Where { nowhere, byte, line };
  Where where = Where::nowhere;
  std::size_t at = 0;            // the byte offset (from 0) or the line number (from 1)
  std::string what;              // "" when nothing is wrong
  bool in_decompressed = false;  // the offset counts the decompressed bytes

  explicit operator bool() const { return !what.empty(); }

  static FontError at_byte(std::size_t offset, std::string what) {
    return {Where::byte, offset, std::move(what)};
  }
  static FontError at_line(std::size_t line, std::string what) {
    return {Where::line, line, std::move(what)};
  }
  static FontError plain(std::string what) { return {Where::nowhere, 0, std::move(what)}; }
};

// "byte 4100: what", "line 17: what" or "what", as a message shows it after the name.
std::string describe(const FontError& error);

}  // namespace kvt::conv
