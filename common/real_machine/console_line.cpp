/*
 * Replays written bytes into a line and a cursor that never passes its end, so redraw() can
 * subtract without wrapping.
 */
#include "real_machine/console_line.h"

namespace kvt {

void ConsoleLine::follow(std::string_view bytes) {
  for (char c : bytes) {
    if (c == '\n') {
      line_.clear();
      cursor_ = 0;
    } else if (c == '\r') {
      cursor_ = 0;
    } else if (c == '\b') {
      if (cursor_ > 0) --cursor_;
    } else if (cursor_ < 4096) {  // no prompt is longer
      if (cursor_ == line_.size())
        line_.push_back(c);
      else
        line_[cursor_] = c;
      ++cursor_;
    }
  }
}

std::string ConsoleLine::redraw() const {
  // After "abc\b" the cursor is 2 of 3, so one backspace follows the text.
  return "\r" + line_ + std::string(line_.size() - cursor_, '\b');
}

}  // namespace kvt
