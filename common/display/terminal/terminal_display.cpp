#include "display/terminal/terminal_display.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "display/pixel_scale.h"
#include "display/terminal/cell_frame.h"
#include "display/terminal/image_protocols.h"
#include "display/terminal/terminal_environment.h"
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
constexpr int query_wait_ms = RedrawPlan::answer_wait_ms;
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

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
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

int TerminalDisplay::redraw_fd() const { return device_ ? device_->switch_fd() : -1; }

void TerminalDisplay::queue(Pending p) {
  out_.push(std::move(p));
  write_some();
}

void TerminalDisplay::sent(const Pending& p) {
  if (p.kind != Pending::Kind::query || !replies_) return;
  replies_->asked(p.asks);
  plan_.sent(now_ms());
}

void TerminalDisplay::write_some() {
  if (out_.empty()) return;
  // Never blocking: what the terminal does not take yet waits in out_.
  // Only for these writes, and with signals held meanwhile: the way out
  // hands what it cannot write to a process of its own, which must block
  // on the same open terminal.
  posix_signals::hold_signals();
  const int flags = fcntl(tty_fd_, F_GETFL);
  if (flags >= 0) fcntl(tty_fd_, F_SETFL, flags | O_NONBLOCK);
  out_.write(
      [this](const char* data, std::size_t size) -> long {
        while (true) {
          const ssize_t n = write(tty_fd_, data, size);
          if (n < 0 && errno == EINTR) continue;
          if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
          return n > 0 ? static_cast<long>(n) : -1;
        }
      },
      [this](const Pending& p) { sent(p); });
  if (flags >= 0) fcntl(tty_fd_, F_SETFL, flags);
  posix_signals::release_signals();
}

int TerminalDisplay::due_in_ms() const { return plan_.due_in(out_.has_query(), now_ms()); }

void TerminalDisplay::due() {
  if (screen_ != nullptr) show(*screen_);
}

void TerminalDisplay::ask(std::string_view query, std::vector<ReplyKind> asks,
                          const WindowSize& size) {
  plan_.asked(size);
  queue({Pending::Kind::query, std::string(query), std::move(asks)});
}

void TerminalDisplay::wait_for_answers() {
  // Read with the terminal unechoed and byte by byte. A key typed
  // meanwhile is kept for the key wait; a reply begun when the wait ends
  // is held by the filter until it is whole. The query is written as the
  // terminal takes it: output stopped, it waits no longer than the bound.
  const auto start = Clock::now();
  std::size_t total = 0;
  char buf[512];
  for (int left = query_wait_ms; left > 0; left = query_wait_ms - ms_since(start)) {
    pollfd p{tty_fd_, static_cast<short>(POLLIN | (out_.empty() ? 0 : POLLOUT)), 0};
    const int n = poll(&p, 1, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    if (p.revents & POLLOUT) write_some();
    if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
    const ssize_t got = read(tty_fd_, buf, sizeof buf);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) return;
    replies_->read_by_display(std::string_view(buf, static_cast<std::size_t>(got)));
    total += static_cast<std::size_t>(got);
    if ((!out_.has_query() && !replies_->owes_sentinel()) || total > 65536) return;
  }
}

void TerminalDisplay::drop_owed_replies() {
  if (!replies_ || !replies_->owes_any()) return;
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
    plan_.answered();
  }
}

void TerminalDisplay::refresh_sizes() {
  if (answers_used_ == answers_come_) return;
  answers_used_ = answers_come_;
  // The sizes as the answers give them for the window they were asked
  // for; the image protocol stays what the first answers confirmed.
  const TerminalProfile p = decide_profile(env_, answers_, plan_.asked_for().cols,
                                           plan_.asked_for().rows, plan_.asked_for().pixels);
  profile_.cell_pixels = p.cell_pixels;
  profile_.graphics_limit = p.graphics_limit;
}

void TerminalDisplay::enter() {
  if (tty_fd_ >= 0) return;
  if (!tty_path_.empty()) tty_fd_ = open(tty_path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  // A device (a Linux console) is known by asking the system, not the
  // terminal (it answers none of the queries), before the picture's first
  // bytes: it may save the text they clear.
  if (tty_fd_ >= 0 && attach_device_) device_ = attach_device_(tty_fd_);
  env_ = read_environment(tty_fd_);
  answers_ = {};
  answers_come_ = answers_used_ = 0;
  plan_ = {};
  replies_.reset();
  out_.drop_all();
  lost_ = true;
  screen_ = nullptr;
  // Whether it draws at all depends on the environment alone.
  const WindowSize size = window_size(env_.has_terminal ? tty_fd_ : -1);
  profile_ = decide_profile(env_, answers_, size.cols, size.rows, size.pixels);
  if (device_) profile_.draws = true;
  if (!profile_.draws) {
    if (tty_fd_ >= 0) close(tty_fd_);
    tty_fd_ = -1;
    write_all(err_fd_, cannot_show, std::strlen(cannot_show));
    return;
  }
  const std::string query = device_ ? "" : terminal_query(env_);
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
  if (device_) exit_.hooks = &device_->hooks();
  posix_signals::way_out().keep_screen(&exit_);
  // The answers arrive as input: unechoed from before the query goes out
  // until the terminal is given back, or an answer that comes at any
  // moment in between is echoed onto the screen.
  unechoed_.emplace(tty_fd_, 1);
  if (!*unechoed_) unechoed_.reset();
  queue({Pending::Kind::bytes, enter_alternate, {}});
  if (!query.empty() && unechoed_) {
    replies_.emplace([this](const ReplyToken& r) { on_reply(r); });
    // What terminal_query asks for (counted in any order).
    std::vector<ReplyKind> asks(sizes_replies.begin(), sizes_replies.end());
    asks.push_back(ReplyKind::terminal_version);
    if (kitty) asks.push_back(ReplyKind::kitty_graphics);
    ask(query, std::move(asks), size);
    wait_for_answers();
    profile_ = decide_profile(env_, answers_, plan_.asked_for().cols, plan_.asked_for().rows,
                              plan_.asked_for().pixels);
    answers_used_ = answers_come_;
    // Answers that come after the wait may change sizes (refresh_sizes),
    // never the protocol: a late answer confirms nothing.
    plan_.set_asks_again(
        profile_.pixels != PixelProtocol::none &&
        (answers_.window.width > 0 || answers_.cell.width > 0 || answers_.sixel_limit.width > 0));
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
    queue({Pending::Kind::bytes, std::string(static_cast<std::size_t>(size.rows), '\n'), {}});
  }
  queue({Pending::Kind::bytes, start_picture, {}});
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
  screen_ = &screen;
  const WindowSize size = window_size(tty_fd_);
  if (device_) {
    device_->switched();
    device_->show(screen, size.cols, size.rows);
    return;
  }
  if (replies_) {
    refresh_sizes();
    const RedrawPlan::Step step = plan_.show(size, out_.has_query(), now_ms());
    if (step.ask) ask(sizes_query, {sizes_replies.begin(), sizes_replies.end()}, size);
    if (!step.draw) return;
  }
  draw(screen, size);
}

void TerminalDisplay::draw(const Screen& screen, const WindowSize& size) {
  std::string frame = image_frame(screen, size);
  bool pixels = true;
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
    pixels = false;
  }
  frame += profile_.alternate_screen ? cursor_home : cursor_at_bottom;
  // The same frame for the same window changes nothing on the screen.
  if (!lost_ && size == drawn_size_ && frame == last_frame_) return;
  lost_ = false;
  shows_pixels_ = pixels;
  drawn_size_ = size;
  last_frame_ = frame;
  queue_frame(std::move(frame));
}

void TerminalDisplay::leave() {
  if (tty_fd_ < 0) return;
  // A frame not yet written is dropped; a query cut short may still be
  // answered in part, so its replies are owed.
  const std::optional<Pending> cut = out_.drop_all();
  if (cut && cut->kind == Pending::Kind::query && replies_) replies_->asked(cut->asks);
  // Late replies are dropped while the picture still hides anything echoed.
  drop_owed_replies();
  // A signal meanwhile waits until the way out is done: the handlers'
  // way out, which this is, would otherwise run a second time half-way.
  posix_signals::hold_signals();
  if (cut) {
    leave_cut_ = std::string(OutputQueue::cut_end) + exit_.leave;
    exit_.leave = leave_cut_.c_str();
  }
  posix_signals::way_out().leave_screen();
  unechoed_.reset();
  device_.reset();
  replies_.reset();
  close(tty_fd_);
  tty_fd_ = -1;
  posix_signals::release_signals();
}

}  // namespace kvt
