// The picture on a Linux virtual console: real pixels through the
// framebuffer where the user may write it and the console is the one shown,
// else cells of the symbols the console's font has; and at the end the
// console's text given back, or the screen cleared and the cursor home.
#pragma once

#include <memory>

#include "display/console/console_cells.h"
#include "display/console/framebuffer.h"
#include "display/console/linux_console.h"
#include "display/device_screen.h"
#include "screen.h"
#include "signals/posix_signals.h"

namespace kvt {

class ConsoleDisplay final : public DeviceScreen {
 public:
  // nullptr where tty_fd is not a Linux virtual console. Call before the
  // picture's first bytes clear the screen: this saves its text.
  static std::unique_ptr<ConsoleDisplay> attach(int tty_fd);
  ConsoleDisplay(const ConsoleDisplay&) = delete;
  ConsoleDisplay& operator=(const ConsoleDisplay&) = delete;

  // Draws the screen on a console of cols x rows cells. With the
  // framebuffer, draws nothing while another console is on the screen:
  // switch_fd() says when to draw again.
  void show(const Screen& screen, int cols, int rows) override;

  // Turns POLLPRI when the console on the screen has changed; -1 where the
  // system does not tell. switched() acknowledges the change.
  int switch_fd() const override { return watch_ ? watch_->fd() : -1; }
  void switched() override {
    if (watch_) watch_->changed();
  }

  // Around the bytes that leave the picture (which clear the text): black
  // out the pixels before, give back the text after. Around the bytes that
  // enter it again after a stop: save the text first. Async-signal-safe.
  void before_leave() noexcept;
  void after_leave() noexcept;
  void before_enter() noexcept;

  // The same three for the signal handlers; this must outlive their use.
  const posix_signals::ScreenHooks& hooks() const override { return hooks_; }

 private:
  ConsoleDisplay(int tty_fd, int vt);
  // After a write into the framebuffer: true where this console is no
  // longer shown, and the one that is was painted again.
  bool repaint_if_switched() const noexcept;
  int tty_fd_;
  int vt_;
  std::unique_ptr<Framebuffer> fb_;
  std::unique_ptr<SavedText> text_;
  std::unique_ptr<ConsoleSwitchWatch> watch_;
  posix_signals::ScreenHooks hooks_;
};

}  // namespace kvt
