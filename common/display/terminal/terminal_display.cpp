#include "display/terminal/terminal_display.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>

#include "display/pixel_scale.h"
#include "display/terminal/cell_frame.h"
#include "display/terminal/kitty_encoder.h"
#include "display/terminal/sixel_encoder.h"
#include "input/unechoed_input.h"
#include "signals/posix_signals.h"
#include "system/write_all.h"

namespace kvt {
namespace {

constexpr const char* enter_picture = "\x1b[?1049h\x1b[?25l\x1b[0m\x1b[2J\x1b[H";
constexpr const char* leave_picture = "\x1b[0m\x1b[2J\x1b[?25h\x1b[?1049l";
constexpr const char* cannot_show = "kvtview: this terminal cannot show the screen\n";

// A terminal that answers nothing is waited for this long, and no longer.
constexpr int query_wait_ms = 1500;
// At the end, replies to a query that went unanswered are waited for and
// dropped for this long, so that none reaches the shell.
constexpr int late_reply_wait_ms = 100;

std::string env_or_empty(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// The character set of the user's locale. The tool itself keeps the "C"
// locale: only this question is asked of the user's one.
std::string locale_codeset() {
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  std::string saved = current ? current : "C";
  std::string codeset;
  if (std::setlocale(LC_CTYPE, "") != nullptr) {
    codeset = nl_langinfo(CODESET);
  } else {
    // The locale is named but not installed here (common on a remote
    // machine): its name still says what the terminal sends and shows.
    std::string name = env_or_empty("LC_ALL");
    if (name.empty()) name = env_or_empty("LC_CTYPE");
    if (name.empty()) name = env_or_empty("LANG");
    std::size_t dot = name.find('.');
    if (dot != std::string::npos) codeset = name.substr(dot + 1, name.find('@') - dot - 1);
  }
  std::setlocale(LC_CTYPE, saved.c_str());
  return codeset;
}

TerminalEnvironment read_environment(int tty_fd) {
  TerminalEnvironment env;
  env.has_terminal = tty_fd >= 0 && isatty(tty_fd);
  env.foreground = env.has_terminal && tcgetpgrp(tty_fd) == getpgrp();
  env.term = env_or_empty("TERM");
  env.colorterm = env_or_empty("COLORTERM");
  env.in_screen = std::getenv("STY") != nullptr;
  env.in_tmux = std::getenv("TMUX") != nullptr;
  env.kitty_window = std::getenv("KITTY_WINDOW_ID") != nullptr;
  env.codeset = locale_codeset();
  return env;
}

struct TerminalSize {
  int cols = 80;
  int rows = 24;
  PixelSize pixels;  // 0 where the terminal does not say
};

TerminalSize terminal_size(int fd) {
  TerminalSize size;
  winsize ws{};
  if (ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    size.cols = ws.ws_col;
    size.rows = ws.ws_row;
    size.pixels = {ws.ws_xpixel, ws.ws_ypixel};
  }
  return size;
}

int ms_since(std::chrono::steady_clock::time_point start) {
  return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now() - start)
                              .count());
}

// Reads and drops whatever arrives on fd for wait_ms, unechoed, then
// discards what the terminal still holds unread.
void drop_input(int fd, int wait_ms) {
  UnechoedInput unechoed(fd, 0);
  const auto start = std::chrono::steady_clock::now();
  char buf[256];
  for (int left = wait_ms; left > 0; left = wait_ms - ms_since(start)) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, left) <= 0 || read(fd, buf, sizeof buf) <= 0) break;
  }
  tcflush(fd, TCIFLUSH);
}

}  // namespace

TerminalAnswers TerminalDisplay::ask(const std::string& query) {
  TerminalAnswers answers;
  // The answers arrive as input: unechoed, and readable byte by byte.
  UnechoedInput unechoed(tty_fd_, 0);
  if (!unechoed) return answers;
  std::string replies;
  const auto start = std::chrono::steady_clock::now();
  if (write_all(tty_fd_, query.data(), query.size())) {
    char buf[512];
    for (int left = query_wait_ms; left > 0 && !answers.complete && replies.size() < 65536;
         left = query_wait_ms - ms_since(start)) {
      pollfd p{tty_fd_, POLLIN, 0};
      int n = poll(&p, 1, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      ssize_t got = read(tty_fd_, buf, sizeof buf);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      replies.append(buf, static_cast<std::size_t>(got));
      answers = parse_answers(replies);
    }
  }
  unanswered_ = !answers.complete;
  if (unanswered_) tcflush(tty_fd_, TCIFLUSH);  // half an answer is no key
  return answers;
}

void TerminalDisplay::enter() {
  if (tty_fd_ >= 0) return;
  if (!tty_path_.empty()) tty_fd_ = open(tty_path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  // A Linux console is known by asking the kernel, not the terminal (it
  // answers none of the queries); its text is saved before the picture's
  // first bytes clear it.
  if (tty_fd_ >= 0) console_ = ConsoleDisplay::attach(tty_fd_);
  const TerminalEnvironment env = read_environment(tty_fd_);
  TerminalAnswers answers;
  replies_.reset();
  if (std::string query = terminal_query(env); !query.empty() && !console_) {
    answers = ask(query);
    replies_.emplace(asks_kitty_graphics(env));
  }
  TerminalSize size = env.has_terminal ? terminal_size(tty_fd_) : TerminalSize{};
  profile_ = decide_profile(env, answers, size.cols, size.rows, size.pixels);
  if (console_) profile_.draws = true;
  if (!profile_.draws) {
    if (tty_fd_ >= 0) close(tty_fd_);
    tty_fd_ = -1;
    write_all(err_fd_, cannot_show, std::strlen(cannot_show));
    return;
  }
  // Nothing of an image may outlast the picture: kitty keeps its images
  // apart from the text, so they are deleted by name; a sixel image is text
  // cells' pixels, cleared with them.
  leave_picture_.clear();
  if (profile_.pixels == PixelProtocol::kitty) leave_picture_ = kitty_delete_sequence();
  leave_picture_ += leave_picture;
  if (console_) posix_signals::set_screen_hooks(&console_->hooks());
  posix_signals::set_screen(tty_fd_, leave_picture_.c_str(), enter_picture);
  write_all(tty_fd_, enter_picture, std::strlen(enter_picture));
}

std::string TerminalDisplay::image_frame(const Screen& screen, int cols, int rows,
                                         PixelSize pixels) const {
  if (profile_.pixels == PixelProtocol::none) return "";
  // The window's size from the terminal as it is now; where it does not
  // say, from the size of a cell it gave when asked.
  PixelSize window = pixels;
  if (window.width <= 0 || window.height <= 0)
    window = {profile_.cell_pixels.width * cols, profile_.cell_pixels.height * rows};
  // After a sixel image the cursor goes to the line below it: that line
  // must be on the screen, or the terminal scrolls the image up.
  if (profile_.pixels == PixelProtocol::sixel && window.height > 0)
    window.height -= window.height / rows;
  const int scale = pixel_scale(window, profile_.graphics_limit);
  if (scale < 1) return "";
  std::string image = profile_.pixels == PixelProtocol::sixel ? encode_sixel(screen, scale)
                                                              : encode_kitty(screen, scale);
  if (image.empty()) return "";
  return "\x1b[0m\x1b[2J\x1b[H" + image;
}

void TerminalDisplay::show(const Screen& screen) {
  if (tty_fd_ < 0) return;
  const TerminalSize size = terminal_size(tty_fd_);
  if (console_) {
    console_->switched();
    console_->show(screen, size.cols, size.rows);
    return;
  }
  std::string frame = image_frame(screen, size.cols, size.rows, size.pixels);
  if (frame.empty()) {
    // Cells: where the window is too small for the image at scale 1, or no
    // image protocol was confirmed. An image shown before goes first.
    if (shows_pixels_) {
      if (profile_.pixels == PixelProtocol::kitty) frame = kitty_delete_sequence();
      frame += "\x1b[0m\x1b[2J";
    }
    const CellCapabilities& cells = profile_.cells;
    CellPattern p = choose_pattern(screen, size.cols, size.rows, cells.patterns);
    frame += encode_frame(screen, p, size.cols, size.rows, cells.colours);
    shows_pixels_ = false;
  } else {
    shows_pixels_ = true;
  }
  write_all(tty_fd_, frame.data(), frame.size());
}

void TerminalDisplay::leave() {
  if (tty_fd_ < 0) return;
  // A late reply is dropped while the picture still hides anything echoed.
  if (unanswered_) drop_input(tty_fd_, late_reply_wait_ms);
  // A signal meanwhile waits until the way out is done: its handler, which
  // knows the way out no more, would otherwise end the tool half-way.
  posix_signals::hold_signals();
  posix_signals::set_screen(-1, nullptr, nullptr);
  posix_signals::set_screen_hooks(nullptr);
  // The same steps as the signal handlers' way out: the console's pixels
  // go before the bytes that clear its text, and its text comes back after.
  if (console_) console_->before_leave();
  write_all(tty_fd_, leave_picture_.data(), leave_picture_.size());
  if (console_) console_->after_leave();
  console_.reset();
  close(tty_fd_);
  tty_fd_ = -1;
  posix_signals::release_signals();
}

}  // namespace kvt
