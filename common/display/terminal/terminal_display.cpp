#include "display/terminal/terminal_display.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "display/pixel_scale.h"
#include "display/terminal/cell_frame.h"
#include "display/terminal/image_protocols.h"
#include "display/terminal/terminal_environment.h"
#include "input/unechoed_input.h"
#include "system/write_all.h"

namespace kvt {
namespace {

// The alternate screen comes first, before any query: a terminal that
// acts on a query it does not know (st scrolls on the sixel one) then acts
// on a screen of the picture's own. Then the cursor is hidden and the
// screen cleared: the picture begins.
constexpr const char* enter_alternate = "\x1b[?1049h";
constexpr const char* start_picture = "\x1b[?25l\x1b[0m\x1b[2J\x1b[H";
constexpr const char* leave_picture = "\x1b[0m\x1b[2J\x1b[?25h\x1b[?1049l";
// A terminal may have no alternate screen (mosh, Emacs's term; GNU
// screen's default is `altscreen off`): the picture then stands where the
// user's text was, which was scrolled up before it, and clearing it would
// leave a blank window. It stays, and the prompt comes on a new line at the
// bottom; with an alternate screen the user's text comes back.
constexpr const char* leave_picture_kept = "\x1b[0m\x1b[999;1H\n\x1b[?25h\x1b[?1049l";
constexpr const char* cannot_show = "kvtview: this terminal cannot show the screen\n";
// Each frame ends with the cursor at home: a terminal that keeps the
// cursor's row across a resize (xterm) then keeps the user's lines too.
// Without an alternate screen it rests on the last line instead, where the
// prompt will come: a terminal that shows it even hidden (Emacs's term)
// then shows it there, not over the chart's first cell.
constexpr const char* cursor_home = "\x1b[H";
constexpr const char* cursor_at_bottom = "\x1b[999;1H";

// A terminal that answers nothing is waited for this long, and no longer.
constexpr int query_wait_ms = 1500;
// At the end, replies still owed are waited for and dropped: at most this
// long where the attributes never came, this long where they came but a
// reply asked before them did not (a terminal that ignores that query, or
// one that answers out of order).
constexpr int owed_sentinel_wait_ms = 1000;
constexpr int owed_reply_wait_ms = 100;

TerminalDisplay::WindowSize window_size(int fd) {
  TerminalDisplay::WindowSize size;
  winsize ws{};
  if (fd >= 0 && ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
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

// Reads what arrives on fd for at most wait_ms, handing it to take, which
// says when all has come.
template <typename Take>
void read_for(int fd, int wait_ms, Take take) {
  const auto start = std::chrono::steady_clock::now();
  char buf[512];
  for (int left = wait_ms; left > 0; left = wait_ms - ms_since(start)) {
    pollfd p{fd, POLLIN, 0};
    const int n = poll(&p, 1, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    const ssize_t got = read(fd, buf, sizeof buf);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) return;
    if (take(std::string_view(buf, static_cast<std::size_t>(got)))) return;
  }
}

}  // namespace

int TerminalDisplay::redraw_fd() const {
#if KVT_HAVE_LINUX_CONSOLE
  return console_ ? console_->switch_fd() : -1;
#else
  return -1;
#endif
}

void TerminalDisplay::ask(std::string_view query, bool with_kitty) {
  if (!write_all(tty_fd_, query.data(), query.size())) return;
  if (with_kitty) replies_->asked({ReplyKind::kitty_graphics});
  replies_->asked(sizes_replies);
  asked_for_ = window_size(tty_fd_);
  asked_at_ = Clock::now();
}

void TerminalDisplay::wait_for_answers() {
  // Read with the terminal unechoed and byte by byte (the caller's). A
  // key typed meanwhile is kept for the key wait; a reply begun when the
  // wait ends is held by the filter until it is whole.
  std::size_t total = 0;
  read_for(tty_fd_, query_wait_ms, [&](std::string_view bytes) {
    replies_->read_by_display(bytes);
    total += bytes.size();
    return !replies_->owes_sentinel() || total > 65536;
  });
}

void TerminalDisplay::drop_owed_replies() {
  if (!replies_ || !replies_->owes_any()) return;
  UnechoedInput unechoed(tty_fd_, 0);
  const int wait = replies_->owes_sentinel() ? owed_sentinel_wait_ms : owed_reply_wait_ms;
  read_for(tty_fd_, wait, [&](std::string_view bytes) {
    replies_->read_by_display(bytes);
    return !replies_->owes_any();
  });
  // What came meanwhile, keys too, is dropped with what the terminal
  // still holds unread: none of it may reach the shell.
  tcflush(tty_fd_, TCIFLUSH);
}

void TerminalDisplay::on_reply(const ReplyToken& reply) {
  take_reply(reply, answers_);
  if (kind_of(reply) == ReplyKind::device_attributes) {
    ++answers_come_;
    asked_at_.reset();
  }
}

void TerminalDisplay::refresh_sizes() {
  if (answers_used_ == answers_come_) return;
  answers_used_ = answers_come_;
  // The sizes as the answers give them for the window they were asked
  // for; the image protocol stays what the first answers confirmed.
  const TerminalProfile p =
      decide_profile(env_, answers_, asked_for_.cols, asked_for_.rows, asked_for_.pixels);
  profile_.cell_pixels = p.cell_pixels;
  profile_.graphics_limit = p.graphics_limit;
}

void TerminalDisplay::enter() {
  if (tty_fd_ >= 0) return;
  if (!tty_path_.empty()) tty_fd_ = open(tty_path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    // A Linux console is known by asking the kernel, not the terminal (it
    // answers none of the queries); its text is saved before the picture's
    // first bytes clear it.
#if KVT_HAVE_LINUX_CONSOLE
  if (tty_fd_ >= 0) console_ = ConsoleDisplay::attach(tty_fd_);
  on_console_ = console_ != nullptr;
#endif
  env_ = read_environment(tty_fd_);
  answers_ = {};
  answers_come_ = answers_used_ = 0;
  asked_at_.reset();
  replies_.reset();
  // Whether it draws at all depends on the environment alone.
  const WindowSize size = window_size(env_.has_terminal ? tty_fd_ : -1);
  profile_ = decide_profile(env_, answers_, size.cols, size.rows, size.pixels);
  if (on_console_) profile_.draws = true;
  if (!profile_.draws) {
    if (tty_fd_ >= 0) close(tty_fd_);
    tty_fd_ = -1;
    write_all(err_fd_, cannot_show, std::strlen(cannot_show));
    return;
  }
  const std::string query = on_console_ ? "" : terminal_query(env_);
  const bool kitty = asks_kitty_graphics(env_);
  // Nothing of an image may outlast the picture: kitty keeps its images
  // apart from the text, so they are deleted by name (where kitty may
  // draw one); a sixel image is text cells' pixels, cleared with them.
  leave_picture_.clear();
  if (!query.empty())
    for (const ImageProtocol& p : image_protocols())
      if (p.remove && has(terminal_traits(env_), p.asked_where)) leave_picture_ += p.remove();
  leave_picture_kept_ = leave_picture_ + leave_picture_kept;
  leave_picture_ += profile_.alternate_screen ? leave_picture : leave_picture_kept;
  // After a stop, both steps again at once.
  enter_picture_ = std::string(enter_alternate) + start_picture;
  exit_ = {tty_fd_, leave_picture_.c_str(), enter_picture_.c_str(), nullptr};
#if KVT_HAVE_LINUX_CONSOLE
  if (console_) exit_.hooks = &console_->hooks();
#endif
  posix_signals::way_out().keep_screen(&exit_);
  write_all(tty_fd_, enter_alternate, std::strlen(enter_alternate));
  // The answers arrive as input: unechoed from before the query goes out,
  // or an answer that comes at once is echoed onto the screen.
  std::optional<UnechoedInput> unechoed;
  if (!query.empty()) unechoed.emplace(tty_fd_, 0);
  if (unechoed && *unechoed) {
    replies_.emplace(kitty, [this](const ReplyToken& r) { on_reply(r); });
    ask(query, kitty);
    wait_for_answers();
    profile_ = decide_profile(env_, answers_, asked_for_.cols, asked_for_.rows, asked_for_.pixels);
    answers_used_ = answers_come_;
    // Answers that come after the wait may change sizes (refresh_sizes),
    // never the protocol: a late answer confirms nothing.
    asks_again_ =
        profile_.pixels != PixelProtocol::none &&
        (answers_.window.width > 0 || answers_.cell.width > 0 || answers_.sixel_limit.width > 0);
    // An answer can tell of a terminal without an alternate screen (mosh).
    if (!profile_.alternate_screen) {
      posix_signals::hold_signals();
      exit_.leave = leave_picture_kept_.c_str();
      posix_signals::release_signals();
    }
  }
  // Without an alternate screen the user's lines, those down to the
  // cursor, are scrolled up out of the picture's way: one line break for
  // each row goes to the last row first, then scrolls as many lines as
  // were above it.
  if (!profile_.alternate_screen) {
    const std::string scroll(static_cast<std::size_t>(size.rows), '\n');
    write_all(tty_fd_, scroll.data(), scroll.size());
  }
  write_all(tty_fd_, start_picture, std::strlen(start_picture));
}

std::string TerminalDisplay::image_frame(const Screen& screen, const WindowSize& size) const {
  if (profile_.pixels == PixelProtocol::none) return "";
  // The window's size from the terminal as it is now, where it is
  // believable; else from the size of a cell it gave when asked. Where
  // neither is known, no image: it could be larger than the window.
  PixelSize window = size.pixels;
  if (!plausible_window(window, size.cols, size.rows)) {
    if (!plausible_cell(profile_.cell_pixels)) return "";
    window = {profile_.cell_pixels.width * size.cols, profile_.cell_pixels.height * size.rows};
    if (!plausible_window(window, size.cols, size.rows)) return "";
  }
  const ImageProtocol& protocol = *image_protocol(profile_.pixels);
  if (protocol.cursor_below) window.height -= window.height / size.rows;
  const int scale = pixel_scale(window, profile_.graphics_limit);
  if (scale < 1) return "";
  std::string image = protocol.encode(screen, scale);
  if (image.empty()) return "";
  return "\x1b[0m\x1b[2J\x1b[H" + image;
}

void TerminalDisplay::show(const Screen& screen) {
  if (tty_fd_ < 0) return;
  const WindowSize size = window_size(tty_fd_);
#if KVT_HAVE_LINUX_CONSOLE
  if (console_) {
    console_->switched();
    console_->show(screen, size.cols, size.rows);
    return;
  }
#endif
  if (replies_) {
    refresh_sizes();
    // One query at a time; one whose answer never came is given up after
    // the probe's own bound.
    const bool waiting = asked_at_ && ms_since(*asked_at_) < query_wait_ms;
    if (asks_again_ && !waiting && !(size == asked_for_)) ask(sizes_query, false);
  }
  std::string frame = image_frame(screen, size);
  if (frame.empty()) {
    // Cells: where the window is too small for the image at scale 1, or no
    // image protocol was confirmed. An image shown before goes first.
    if (shows_pixels_) {
      const ImageProtocol* protocol = image_protocol(profile_.pixels);
      if (protocol && protocol->remove) frame = protocol->remove();
      frame += "\x1b[0m\x1b[2J";
    }
    const CellCapabilities& cells = profile_.cells;
    CellPattern p = choose_pattern(screen, size.cols, size.rows, cells.patterns);
    frame += encode_frame(screen, p, size.cols, size.rows, cells.colours, cells.erases_black);
    shows_pixels_ = false;
  } else {
    shows_pixels_ = true;
  }
  frame += profile_.alternate_screen ? cursor_home : cursor_at_bottom;
  write_all(tty_fd_, frame.data(), frame.size());
}

void TerminalDisplay::leave() {
  if (tty_fd_ < 0) return;
  // Late replies are dropped while the picture still hides anything echoed.
  drop_owed_replies();
  // A signal meanwhile waits until the way out is done: the handlers'
  // way out, which this is, would otherwise run a second time half-way.
  posix_signals::hold_signals();
  posix_signals::way_out().leave_screen();
#if KVT_HAVE_LINUX_CONSOLE
  console_.reset();
#endif
  on_console_ = false;
  replies_.reset();
  close(tty_fd_);
  tty_fd_ = -1;
  posix_signals::release_signals();
}

}  // namespace kvt
