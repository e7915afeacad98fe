#include "posix_machine.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "posix_files.h"
#include "posix_signals.h"
#include "visible_name.h"
#include "write_all.h"

namespace kvt {
namespace {

// The rest of an escape sequence arrives with its first byte; a lone Escape
// is followed by nothing for at least this long.
constexpr int sequence_wait_ms = 50;

void write_text(int fd, std::string_view bytes) {
  // A console that is gone takes nothing more; there is no one to tell.
  write_all(fd, bytes.data(), bytes.size());
}

// A tool started with standard input, output or error closed would find
// its own descriptors there (the signal pipe on descriptor 0, and a key
// wait on its own pipe for ever), so each closed one is put on /dev/null.
void open_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lower ones are open, so this takes fd itself.
    const int null_fd = open("/dev/null", O_RDWR);
    if (null_fd >= 0 && null_fd != fd) {
      dup2(null_fd, fd);
      close(null_fd);
    }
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

int KeyInput::next_byte_soon() { return next(sequence_wait_ms); }

int KeyInput::next(int timeout_ms) {
  if (pos_ < len_) return buf_[pos_++];
  while (true) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {posix_signals::wake_fd(), POLLIN, 0}};
    int n = poll(fds, fds[1].fd >= 0 ? 2 : 1, timeout_ms);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return end;
    if (n == 0) return timeout;
    if (fds[1].revents & POLLIN) {
      char why[64];
      bool continued = false;
      for (ssize_t got; (got = read(fds[1].fd, why, sizeof why)) > 0;)
        continued = continued || std::memchr(why, 'C', static_cast<std::size_t>(got)) != nullptr;
      if (on_wake_) on_wake_(continued);
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
      ssize_t got = read(fd_, buf_, sizeof buf_);
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (got <= 0) return end;
      len_ = static_cast<std::size_t>(got);
      pos_ = 1;
      return buf_[0];
    }
  }
}

PosixMachine::PosixMachine(int argc, char** argv, Display* display, int in_fd, int out_fd,
                           int err_fd)
    : tail_(join_arguments(argc, argv)),
      in_fd_(in_fd),
      out_fd_(out_fd),
      err_fd_(err_fd),
      display_(display),
      input_(in_fd, [this](bool continued) { woken(continued); }),
      key_fd_(in_fd) {
  open_standard_descriptors();
  posix_signals::install();
}

PosixMachine::~PosixMachine() {
  flush_console();
  leave_graphics();
  if (key_mode_fd_ >= 0) {
    tcsetattr(key_mode_fd_, TCSANOW, &saved_);
    posix_signals::set_terminal(-1, nullptr, nullptr);
  }
}

void PosixMachine::flush_console() {
  write_text(out_fd_, console_);
  // The line as the terminal shows it, and the cursor on it.
  for (char c : console_) {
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
  console_.clear();
}

void PosixMachine::console_write(std::string_view bytes) {
  console_.append(bytes);
  if (console_.size() >= 4096) flush_console();
}

void PosixMachine::report_error(std::string_view text) {
  flush_console();
  write_text(err_fd_, text);
}

std::string PosixMachine::shown_name(std::string_view name, Stream stream) {
  return isatty(stream == Stream::console ? out_fd_ : err_fd_) ? visible_name(name)
                                                               : std::string(name);
}

void PosixMachine::enter_key_mode() {
  if (key_mode_fd_ >= 0 || !isatty(key_fd_) || tcgetattr(key_fd_, &saved_) != 0) return;
  // Keys one at a time and unechoed; Ctrl+C and Ctrl+Z still signal.
  termios raw = saved_;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  posix_signals::set_terminal(key_fd_, &saved_, &raw);
  if (tcsetattr(key_fd_, TCSANOW, &raw) == 0)
    key_mode_fd_ = key_fd_;
  else
    posix_signals::set_terminal(-1, nullptr, nullptr);
}

std::optional<Key> PosixMachine::read_key() {
  flush_console();
  enter_key_mode();
  show_screen();
  return decoder_.next(input_);
}

void PosixMachine::show_screen() {
  if (graphics_ && display_ != nullptr) display_->show(screen_);
}

void PosixMachine::woken(bool continued) {
  if (graphics_) {
    show_screen();
  } else if (continued && isatty(out_fd_)) {
    // The shell wrote over the line while the tool was stopped ("Stopped",
    // then the fg command): the line again as it stood, the cursor where
    // it was.
    write_text(out_fd_, "\r" + line_ + std::string(line_.size() - cursor_, '\b'));
  }
}

WorkBuffer PosixMachine::allocate_work_buffer(std::size_t size) {
  return WorkBuffer::allocate(size);
}

LoadResult PosixMachine::read_file(const std::string& name, std::span<std::uint8_t> buffer) {
  return load_into(name, buffer);
}

std::optional<std::string> PosixMachine::replace_file(const std::string& real_name,
                                                      std::span<const std::uint8_t> header,
                                                      std::span<const std::uint8_t> data) {
  ReplaceHooks hooks;
  hooks.on_temp_file = [this](const char* path) {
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
    if (display_ != nullptr) display_->enter();
  } else {
    leave_graphics();
  }
}

void PosixMachine::leave_graphics() {
  if (!graphics_) return;
  graphics_ = false;
  if (display_ != nullptr) display_->leave();
}

}  // namespace kvt
