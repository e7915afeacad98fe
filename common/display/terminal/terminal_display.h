// The screen drawn in a terminal: the alternate screen of the controlling
// terminal, in what that terminal was found to draw (terminal_profile); on
// a Linux virtual console, its framebuffer or its font's cells
// (console_display, where the system has it).
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "display/display.h"
#include "display/terminal/terminal_profile.h"
#include "input/terminal_replies.h"
#include "signals/posix_signals.h"
#include "system/platform.h"

#if KVT_HAVE_LINUX_CONSOLE
#include "display/console/console_display.h"
#endif

namespace kvt {

class TerminalDisplay final : public Display {
 public:
  // tty_path is the terminal to draw on ("" for nowhere); err_fd takes the
  // word that the screen cannot be shown.
  explicit TerminalDisplay(std::string tty_path = "/dev/tty", int err_fd = 2)
      : tty_path_(std::move(tty_path)), err_fd_(err_fd) {}
  ~TerminalDisplay() override { leave(); }
  TerminalDisplay(const TerminalDisplay&) = delete;
  TerminalDisplay& operator=(const TerminalDisplay&) = delete;

  // Opens the terminal, takes its alternate screen and decides its
  // profile, asking it where that is safe; a terminal that cannot show the
  // screen is told about on err_fd and left alone.
  void enter() override;
  // Draws the screen for the window as it is now; where the window's size
  // in pixels or the image limit came from the terminal and the window has
  // changed, asks again, and the answers draw it once more.
  void show(const Screen& screen) override;
  void leave() override;
  int key_fd() const override { return tty_fd_; }
  int redraw_fd() const override;
  // Where the terminal was asked, its replies are no keys, however late.
  KeyFilter* key_filter() override { return replies_ ? &*replies_ : nullptr; }

  // The window's size as TIOCGWINSZ tells it.
  struct WindowSize {
    int cols = 80;
    int rows = 24;
    PixelSize pixels;  // 0 where the terminal does not say
    bool operator==(const WindowSize& o) const {
      return cols == o.cols && rows == o.rows && pixels.width == o.pixels.width &&
             pixels.height == o.pixels.height;
    }
  };

 private:
  using Clock = std::chrono::steady_clock;
  // Sends the query and counts the replies it asks for.
  // query is terminal_query's or sizes_query, with_kitty where it asks kitty's.
  void ask(std::string_view query, bool with_kitty);
  // Waits for the answers to the query just sent, no longer than the bound.
  void wait_for_answers();
  // Waits, bounded, for replies still owed, and drops them.
  void drop_owed_replies();
  void on_reply(const ReplyToken& reply);
  // The sizes again from the answers as they stand.
  void refresh_sizes();
  // The screen as one image in the confirmed protocol at the largest
  // scale that fits; empty where there is none or it does not fit.
  std::string image_frame(const Screen& screen, const WindowSize& size) const;

  std::string tty_path_;
  int err_fd_;
  int tty_fd_ = -1;
  TerminalEnvironment env_;
  TerminalProfile profile_;
#if KVT_HAVE_LINUX_CONSOLE
  std::unique_ptr<ConsoleDisplay> console_;  // where the terminal is a Linux virtual console
#endif
  bool on_console_ = false;
  std::optional<TerminalReplies> replies_;  // set where the terminal was asked
  TerminalAnswers answers_;                 // every answer so far, the latest of each kind
  int answers_come_ = 0;                    // device attributes received
  int answers_used_ = 0;                    // of which the sizes were taken
  bool asks_again_ = false;  // the image's room came from the terminal: ask on a resize
  WindowSize asked_for_;     // the window when the terminal was last asked
  std::optional<Clock::time_point> asked_at_;  // a query sent, its answer not yet come
  bool shows_pixels_ = false;                  // the last frame was an image
  // Kept here: the signal handlers read them.
  std::string leave_picture_;
  std::string leave_picture_kept_;  // the way out that leaves the picture, for a late find
  std::string enter_picture_;
  posix_signals::ScreenExit exit_;
};

}  // namespace kvt
