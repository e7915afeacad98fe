// The screen drawn in a terminal: the alternate screen of the controlling
// terminal, in what that terminal was found to draw (terminal_profile); on
// a Linux virtual console, its framebuffer or its font's cells
// (console_display).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "display/console/console_display.h"
#include "display/display.h"
#include "display/terminal/terminal_profile.h"
#include "input/terminal_replies.h"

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

  // Opens the terminal and decides its profile, asking it where that is
  // safe; a terminal that cannot show the screen is told about on err_fd
  // and left alone.
  void enter() override;
  void show(const Screen& screen) override;
  void leave() override;
  int key_fd() const override { return tty_fd_; }
  int redraw_fd() const override { return console_ ? console_->switch_fd() : -1; }
  // Where the terminal was asked, its replies are no keys, however late.
  KeyFilter* key_filter() override { return replies_ ? &*replies_ : nullptr; }

 private:
  TerminalAnswers ask(const std::string& query);
  // The screen as one image in the confirmed protocol at the largest
  // scale that fits; empty where there is none or it does not fit.
  std::string image_frame(const Screen& screen, int cols, int rows, PixelSize pixels) const;

  std::string tty_path_;
  int err_fd_;
  int tty_fd_ = -1;
  TerminalProfile profile_;
  std::unique_ptr<ConsoleDisplay> console_;  // where the terminal is a Linux virtual console
  std::optional<TerminalReplies> replies_;   // set where the terminal was asked
  bool unanswered_ = false;    // the query's sentinel never came: drop late replies at the end
  bool shows_pixels_ = false;  // the last frame was an image
  std::string leave_picture_;  // kept here: the signal handlers read it
};

}  // namespace kvt
