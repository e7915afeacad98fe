// The screen drawn in a terminal: the alternate screen of the controlling
// terminal, one frame of cells written at a time.
#pragma once

#include <string>

#include "display.h"

namespace kvt {

class TerminalDisplay final : public Display {
 public:
  // tty_path is the terminal to draw on ("" for nowhere).
  explicit TerminalDisplay(std::string tty_path = "/dev/tty") : tty_path_(std::move(tty_path)) {}
  ~TerminalDisplay() override { leave(); }
  TerminalDisplay(const TerminalDisplay&) = delete;
  TerminalDisplay& operator=(const TerminalDisplay&) = delete;

  void enter() override;
  void show(const Screen& screen) override;
  void leave() override;

 private:
  std::string tty_path_;
  int tty_fd_ = -1;
};

}  // namespace kvt
