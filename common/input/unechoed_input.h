// A terminal's input unechoed and read byte by byte, not a line at a time,
// for as long as the guard lives; the signal handlers know both settings, to
// put the terminal back on the way out or around a stop and to set it again
// after one. Ctrl+C and Ctrl+Z still signal. One guard at a time: the
// handlers keep one terminal's settings.
#pragma once

#include <termios.h>

#include "signals/posix_signals.h"

namespace kvt {

class UnechoedInput {
 public:
  // A read waits for at least min_bytes (0: it returns at once with what
  // is there). Nothing changes where fd is not a terminal.
  UnechoedInput(int fd, cc_t min_bytes);
  ~UnechoedInput();
  UnechoedInput(const UnechoedInput&) = delete;
  UnechoedInput& operator=(const UnechoedInput&) = delete;

  // Whether the settings were changed (and are put back at the end).
  explicit operator bool() const { return set_; }

 private:
  posix_signals::TerminalSettings settings_;  // registered with the way out while set
  bool set_ = false;
};

}  // namespace kvt
