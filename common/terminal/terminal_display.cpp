/*
 * Draws the screen on a terminal between enter, which switches to the alternate screen, and leave,
 * which switches back and closes the descriptor; with none open, show and leave do nothing.
 */
#include "terminal_display.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>

#include "posix_signals.h"
#include "terminal_frame.h"
#include "write_all.h"

namespace kvt {
namespace {

constexpr const char* enter_picture = "\x1b[?1049h\x1b[?25l\x1b[0m\x1b[2J\x1b[H";
constexpr const char* leave_picture = "\x1b[0m\x1b[2J\x1b[?25h\x1b[?1049l";

}  // namespace

void TerminalDisplay::enter() {
  if (tty_fd_ < 0 && !tty_path_.empty())
    tty_fd_ = open(tty_path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty_fd_ < 0) return;
  // Registered before the first byte goes out, so that the sequences are already known when the
  // terminal's state changes.
  posix_signals::set_screen(tty_fd_, leave_picture, enter_picture);
  write_all(tty_fd_, enter_picture, std::strlen(enter_picture));
}

void TerminalDisplay::show(const Screen& screen) {
  if (tty_fd_ < 0) return;
  winsize ws{};
  if (ioctl(tty_fd_, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) {
    ws.ws_col = 80;
    ws.ws_row = 24;
  }
  CellPattern p = choose_pattern(screen, ws.ws_col, ws.ws_row);
  std::string frame = encode_frame(screen, p, ws.ws_col, ws.ws_row);
  write_all(tty_fd_, frame.data(), frame.size());
}

void TerminalDisplay::leave() {
  if (tty_fd_ < 0) return;
  posix_signals::set_screen(-1, nullptr, nullptr);
  write_all(tty_fd_, leave_picture, std::strlen(leave_picture));
  close(tty_fd_);
  // Makes a second leave do nothing, as when the destructor follows an explicit call.
  tty_fd_ = -1;
}

}  // namespace kvt
