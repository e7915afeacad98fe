#include "input/unechoed_input.h"

namespace kvt {

UnechoedInput::UnechoedInput(int fd, cc_t min_bytes) {
  settings_.fd = fd;
  if (tcgetattr(fd, &settings_.saved) != 0) return;
  settings_.raw = settings_.saved;
  settings_.raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  settings_.raw.c_cc[VMIN] = min_bytes;
  settings_.raw.c_cc[VTIME] = 0;
  // The way out learns the settings first, so that a signal in between
  // still finds the terminal's own to put back.
  posix_signals::way_out().keep_terminal(&settings_);
  if (tcsetattr(fd, TCSANOW, &settings_.raw) == 0)
    set_ = true;
  else
    posix_signals::way_out().keep_terminal(nullptr);
}

UnechoedInput::~UnechoedInput() {
  if (!set_) return;
  tcsetattr(settings_.fd, TCSANOW, &settings_.saved);
  posix_signals::way_out().keep_terminal(nullptr);
}

}  // namespace kvt
