// foot, a Wayland terminal, in a compositor of the test's own: cage,
// drawing in software into a window on the test's X server, so that its
// output grows when that window does and cage then grows foot's window to
// fill it, as it does when it first shows foot. The pixels are the X
// server's (grim, on this back end, keeps the output's first size).
#pragma once

#include <string>

#include "temp_dir.h"
#include "xvfb_terminal.h"

namespace kvt::test {

class FootInCage {
 public:
  // Starts cage on the display with foot in it, white on black with its
  // default font, running `command` with /bin/sh in folder. cage will not
  // run as root: run by root, both run as nobody, and the folder becomes
  // nobody's.
  FootInCage(XvfbDisplay& display, const std::string& command, const std::string& folder);
  ~FootInCage();
  FootInCage(const FootInCage&) = delete;
  FootInCage& operator=(const FootInCage&) = delete;

  bool running() const { return pid_ > 0; }
  // A program is not there at all: a missing dependency, not a machine
  // that cannot.
  bool not_installed() const { return not_installed_; }
  // Why it is not running.
  const std::string& failure() const { return failure_; }
  // The end of what cage and foot wrote.
  std::string log() const;

  // Gives cage's output (its window, at the display's top left) this size
  // in pixels; false where it cannot.
  bool resize_output(int width, int height);

 private:
  XvfbDisplay& display_;
  TempDir home_;
  int pid_ = -1;
  bool not_installed_ = false;
  std::string failure_;
  std::string window_;  // cage's window, as xdotool names it
};

}  // namespace kvt::test
