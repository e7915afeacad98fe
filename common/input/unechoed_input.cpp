#include "input/unechoed_input.h"

#include "signals/posix_signals.h"

namespace kvt {

UnechoedInput::UnechoedInput(int fd, cc_t min_bytes) : fd_(fd) {
  if (tcgetattr(fd, &saved_) != 0) return;
  termios raw = saved_;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = min_bytes;
  raw.c_cc[VTIME] = 0;
  // The handlers learn the settings first, so that a signal in between
  // still finds the terminal's own to put back.
  posix_signals::set_terminal(fd, &saved_, &raw);
  if (tcsetattr(fd, TCSANOW, &raw) == 0)
    set_ = true;
  else
    posix_signals::set_terminal(-1, nullptr, nullptr);
}

UnechoedInput::~UnechoedInput() {
  if (!set_) return;
  tcsetattr(fd_, TCSANOW, &saved_);
  posix_signals::set_terminal(-1, nullptr, nullptr);
}

}  // namespace kvt
