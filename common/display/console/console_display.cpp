#include "display/console/console_display.h"

#include <unistd.h>

#include <string_view>

#include "system/write_all.h"

namespace kvt {
namespace {

void write_text(int fd, std::string_view bytes) noexcept {
  write_all(fd, bytes.data(), bytes.size());
}

}  // namespace

std::unique_ptr<ConsoleDisplay> ConsoleDisplay::attach(int tty_fd) {
  const int vt = console_number(tty_fd);
  if (vt == 0) return nullptr;
  return std::unique_ptr<ConsoleDisplay>(new ConsoleDisplay(tty_fd, vt));
}

ConsoleDisplay::ConsoleDisplay(int tty_fd, int vt)
    : tty_fd_(tty_fd),
      vt_(vt),
      fb_(Framebuffer::open_for_console(vt)),
      text_(SavedText::save(tty_fd, vt)),
      watch_(fb_ ? ConsoleSwitchWatch::open() : nullptr) {
  hooks_.before_leave = [](void* d) { static_cast<ConsoleDisplay*>(d)->before_leave(); };
  hooks_.after_leave = [](void* d) { static_cast<ConsoleDisplay*>(d)->after_leave(); };
  hooks_.before_enter = [](void* d) { static_cast<ConsoleDisplay*>(d)->before_enter(); };
  hooks_.arg = this;
}

void ConsoleDisplay::show(const Screen& screen, int cols, int rows) {
  // Pixels written while another console is shown would stand over its
  // text: then nothing is drawn (nor is that console's mode looked at), and
  // the switch back draws the picture.
  if (fb_ && !console_shown(tty_fd_, vt_)) return;
  if (fb_ && fb_->compose(screen)) {
    // Asked again after composing, so that a switch can only fall within
    // the write.
    if (!console_shown(tty_fd_, vt_)) return;
    const bool written = fb_->write();
    if (repaint_if_switched()) return;
    if (written) return;
  }
  fb_.reset();  // a mode this does not draw, or a device that fails: cells from now on
  ConsoleCapabilities caps;
  if (auto symbols = font_symbols(tty_fd_)) caps = capabilities_from_symbols(*symbols);
  write_text(tty_fd_, encode_console_frame(screen, caps, cols, rows));
}

void ConsoleDisplay::before_leave() noexcept {
  // Another console on the screen (or a desktop on its own VT) shows what
  // the framebuffer holds now: ours is gone from it already.
  if (fb_ && console_shown(tty_fd_, vt_)) {
    fb_->clear();
    repaint_if_switched();
  }
}

bool ConsoleDisplay::repaint_if_switched() const noexcept {
  // A switch during a write into the framebuffer may let the pixels land
  // after the kernel painted the next console: paint that one again.
  if (console_shown(tty_fd_, vt_)) return false;
  fb_->repaint_console();
  return true;
}

void ConsoleDisplay::after_leave() noexcept {
  if (!text_ || !text_->restore()) write_text(tty_fd_, "\x1b[H");
}

void ConsoleDisplay::before_enter() noexcept {
  if (text_) text_->resave();
}

}  // namespace kvt
