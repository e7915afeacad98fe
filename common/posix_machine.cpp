/*
 * Console text gathers in a buffer that is written out before whatever must follow it: an error, a
 * wait for a key, a change of video mode or the end. Waiting for a key also takes a terminal out
 * of line mode and draws the picture, and the same wait draws it again when a signal or a console
 * switch wakes it. While settings or picture are changed, posix_signals holds what is needed to
 * undo them, so the order of registering and changing matters throughout.
 */
#include "posix_machine.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "console_display.h"
#include "posix_files.h"
#include "posix_signals.h"
#include "terminal_frame.h"

namespace kvt {
namespace {

// The rest of an escape sequence arrives with its first byte; a lone Escape
// is followed by nothing for at least this long.
constexpr int sequence_wait_ms = 50;

// Goes to the alternate screen, hides the cursor, resets the attributes and clears; leave_picture
// ends by returning to the text that was there before.
constexpr const char* enter_picture = "\x1b[?1049h\x1b[?25l\x1b[0m\x1b[2J\x1b[H";
constexpr const char* leave_picture = "\x1b[0m\x1b[2J\x1b[?25h\x1b[?1049l";

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a console that is gone takes nothing more
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::string join_arguments(int argc, char** argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  return tail;
}

}  // namespace

// Bytes from standard input, a buffer-full at a time; the window-size and
// continue wake-ups are served while it waits.
class PosixMachine::Input final : public ByteSource {
 public:
  explicit Input(PosixMachine& m) : m_(m) {}
  int next_byte() override { return next(-1); }
  int next_byte_soon() override { return next(sequence_wait_ms); }

 private:
  int next(int timeout_ms) {
    // Bytes already read come first: poll cannot see them and would wait for a new key.
    if (m_.in_pos_ < m_.in_len_) return m_.in_buf_[m_.in_pos_++];
    while (true) {
      // poll skips an entry whose descriptor is negative, so without a Linux console this one
      // never wakes the wait.
      const int switch_fd = m_.linux_console_ ? m_.linux_console_->switch_fd() : -1;
      pollfd fds[3] = {
          {m_.in_fd_, POLLIN, 0}, {posix_signals::wake_fd(), POLLIN, 0}, {switch_fd, POLLPRI, 0}};
      int n = poll(fds, 3, timeout_ms);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return end;
      if (n == 0) return timeout;
      if (fds[1].revents & POLLIN) {
        char why[64];
        // Empties the pipe, so several wake-ups cost one redraw; the loop ends only because
        // reading an empty pipe does not block.
        while (read(fds[1].fd, why, sizeof why) > 0) {
        }
        m_.show_screen();
      }
      if (fds[2].revents & (POLLPRI | POLLERR)) {
        m_.linux_console_->switched();
        m_.show_screen();
      }
      // A hang-up or error also goes to read, which reports the end; ignoring it would make poll
      // return at once forever.
      if (fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
        ssize_t got = read(m_.in_fd_, m_.in_buf_, sizeof m_.in_buf_);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got <= 0) return end;
        m_.in_len_ = static_cast<std::size_t>(got);
        // The first byte is returned now, the rest later: for an arrow key's ESC [ A, ESC goes out
        // here and the next two calls find [ and A in the buffer.
        m_.in_pos_ = 1;
        return m_.in_buf_[0];
      }
    }
  }

  PosixMachine& m_;
};

PosixMachine::PosixMachine(int argc, char** argv, int in_fd, int out_fd, int err_fd,
                           std::string tty_path)
    : tail_(join_arguments(argc, argv)),
      in_fd_(in_fd),
      out_fd_(out_fd),
      err_fd_(err_fd),
      tty_path_(std::move(tty_path)) {
  posix_signals::install();
}

PosixMachine::~PosixMachine() {
  flush_console();
  leave_graphics();
  if (key_mode_) {
    tcsetattr(in_fd_, TCSANOW, &saved_);
    posix_signals::set_terminal(-1, nullptr, nullptr);
  }
}

void PosixMachine::flush_console() {
  write_all(out_fd_, console_);
  console_.clear();
}

void PosixMachine::console_write(std::string_view bytes) {
  console_.append(bytes);
  if (console_.size() >= 4096) flush_console();
}

void PosixMachine::report_error(std::string_view text) {
  flush_console();
  write_all(err_fd_, text);
}

void PosixMachine::enter_key_mode() {
  if (key_mode_ || !isatty(in_fd_) || tcgetattr(in_fd_, &saved_) != 0) return;
  // Keys one at a time and unechoed; Ctrl+C and Ctrl+Z still signal.
  termios raw = saved_;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  // Registered before the change, so a signal arriving between the two still finds the settings to
  // put back; withdrawn below if the change fails.
  posix_signals::set_terminal(in_fd_, &saved_, &raw);
  if (tcsetattr(in_fd_, TCSANOW, &raw) == 0)
    key_mode_ = true;
  else
    posix_signals::set_terminal(-1, nullptr, nullptr);
}

std::optional<Key> PosixMachine::read_key() {
  flush_console();
  enter_key_mode();
  show_screen();
  Input input(*this);
  return decoder_.next(input);
}

void PosixMachine::show_screen() {
  if (!graphics_ || tty_fd_ < 0) return;
  winsize ws{};
  // A terminal that cannot tell its size, or gives zero, is drawn as 80 by 24.
  if (ioctl(tty_fd_, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) {
    ws.ws_col = 80;
    ws.ws_row = 24;
  }
  if (linux_console_) {
    linux_console_->show(screen_, ws.ws_col, ws.ws_row);
    return;
  }
  CellPattern p = choose_pattern(screen_, ws.ws_col, ws.ws_row);
  write_all(tty_fd_, encode_frame(screen_, p, ws.ws_col, ws.ws_row));
}

WorkBuffer PosixMachine::allocate_work_buffer(std::size_t size) {
  return WorkBuffer::allocate(size);
}

LoadResult PosixMachine::load_file(const std::string& name, std::span<std::uint8_t> buffer) {
  return load_into(name, buffer);
}

std::optional<std::string> PosixMachine::replace_file(const std::string& real_name,
                                                      std::span<const std::uint8_t> header,
                                                      std::span<const std::uint8_t> data) {
  ReplaceHooks hooks;
  hooks.on_temp_file = [this](const char* path) {
    // Assigning to temp_file_ may free the characters the registered pointer leads to, so the
    // pointer is withdrawn first. An empty path leaves nothing registered.
    posix_signals::set_temp_file(nullptr);
    temp_file_ = path;
    if (!temp_file_.empty()) posix_signals::set_temp_file(temp_file_.c_str());
  };
  return replace_atomically(real_name, header, data, hooks);
}

void PosixMachine::set_video_mode(std::uint8_t mode) {
  flush_console();
  if (mode == video_mode::graphics) {
    screen_.clear();
    graphics_ = true;
    // If the open fails, tty_fd_ stays -1: the tool can still draw into screen_, but show_screen
    // does nothing.
    if (tty_fd_ < 0 && !tty_path_.empty())
      tty_fd_ = open(tty_path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty_fd_ >= 0) {
      linux_console_ = ConsoleDisplay::attach(tty_fd_);
      if (linux_console_) posix_signals::set_screen_hooks(&linux_console_->hooks());
      posix_signals::set_screen(tty_fd_, leave_picture, enter_picture);
      write_all(tty_fd_, enter_picture);
    }
  } else {
    leave_graphics();
  }
}

void PosixMachine::leave_graphics() {
  // Makes a second call harmless, as when the destructor runs after a return to text mode.
  if (!graphics_) return;
  graphics_ = false;
  if (tty_fd_ >= 0) {
    // Withdrawn before the picture is left, so a signal meanwhile does not leave it twice, and
    // before linux_console_, which owns the hooks, is destroyed.
    posix_signals::set_screen(-1, nullptr, nullptr);
    posix_signals::set_screen_hooks(nullptr);
    if (linux_console_) linux_console_->before_leave();
    write_all(tty_fd_, leave_picture);
    if (linux_console_) linux_console_->after_leave();
    linux_console_.reset();
    close(tty_fd_);
    tty_fd_ = -1;
  }
}

}  // namespace kvt
