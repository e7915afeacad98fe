// The console's last line as the terminal shows it, followed from the
// bytes written to it, so that the line can be drawn again as it stood
// after the shell wrote over it (a stop, then fg).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kvt {

class ConsoleLine {
 public:
  // Follows bytes as the terminal would: a line feed starts a new line, a
  // carriage return goes to its start, a backspace one column left without
  // erasing, and every other byte is written at the cursor.
  void follow(std::string_view bytes);

  // The bytes that draw the line again from its start and put the cursor
  // back where it was.
  std::string redraw() const;

 private:
  std::string line_;
  std::size_t cursor_ = 0;  // the cursor's column on it
};

}  // namespace kvt
