// An X server of the test's own (Xvfb) with terminals on it, and its
// screen as pixels, so a test can see exactly what a terminal draws.
#pragma once

#include <string>
#include <vector>

#include "rgb_image.h"
#include "screen.h"
#include "temp_dir.h"

namespace kvt::test {

class XvfbDisplay {
 public:
  // Starts Xvfb with a screen of the given size on a display number it
  // picks itself (-displayfd), so tests running side by side never meet.
  // Where screen_file, Xvfb keeps the screen in a file as an XWD image
  // (-fbdir), which screen_file_path() names, without the mouse pointer: a
  // look at it costs no X request.
  explicit XvfbDisplay(int width = 1600, int height = 1200, bool screen_file = false);
  ~XvfbDisplay();
  XvfbDisplay(const XvfbDisplay&) = delete;
  XvfbDisplay& operator=(const XvfbDisplay&) = delete;

  bool running() const { return pid_ > 0; }
  // Xvfb is not there at all: a missing dependency, not a machine that cannot.
  bool not_installed() const { return not_installed_; }
  // Why it is not running.
  const std::string& failure() const { return failure_; }
  const std::string& name() const { return name_; }  // ":N"
  // The home folder, empty and the test's own, that clients get.
  std::string home() const { return home_.path().string(); }

  // Starts a program on the display, with DISPLAY and HOME set and the
  // environment otherwise as the test's, plus extra "NAME=value" entries.
  // It is ended (SIGTERM, then SIGKILL) at the latest with the display.
  // Returns its pid, or -1.
  int start_client(const std::vector<std::string>& argv,
                   const std::vector<std::string>& extra_env = {});
  void end_client(int pid);
  // Whether the client is still there (not ended by itself).
  bool client_running(int pid) const;
  // The end of what a client of that program wrote (its log), for a reason.
  std::string client_log(const std::string& program) const;

  // The file that holds the screen, where asked for; else empty.
  std::string screen_file_path() const { return screen_file_; }

  // The whole screen (xwd -root); empty, with the reason in error, where
  // it cannot be taken.
  RgbImage screenshot(std::string& error) const;

  // Takes screenshots until one shows the screen pixel for pixel (at the
  // given scale, or at any where 0), or about timeout_ms have passed.
  // Returns the last comparison; where it is not exact, the last
  // screenshot is kept as a PNG file whose path is in the description.
  ScreenMatch wait_for_screen(const Screen& screen, int scale = 0, int timeout_ms = 10000) const;

 private:
  TempDir home_;
  int pid_ = -1;
  bool not_installed_ = false;
  std::string failure_;
  std::string name_;
  std::string screen_file_;
  std::vector<int> clients_;
};

// xterm as a VT340 with sixel graphics up to 2000x2000, cols x rows cells
// of the "fixed" font, white on black (black on white where light), at the
// top left of the display, running `command` with /bin/sh. Where
// window_ops, the window takes the requests a program sends to change its
// size (CSI 8 ; rows ; cols t), as a window manager's resize would.
class Xterm {
 public:
  Xterm(XvfbDisplay& display, const std::string& command, int cols = 200, int rows = 80,
        bool light = false, bool window_ops = false);
  ~Xterm();
  Xterm(const Xterm&) = delete;
  Xterm& operator=(const Xterm&) = delete;

  int pid() const { return pid_; }

 private:
  XvfbDisplay& display_;
  int pid_;
};

// Other terminals that draw pixels, each in a window of about 1200x900
// pixels at the top left of the display, white on black, running `command`
// with /bin/sh: kitty (its graphics protocol, on Mesa's software renderer)
// and mlterm (sixel).
enum class PixelTerminal { kitty, mlterm };

class TerminalWindow {
 public:
  TerminalWindow(XvfbDisplay& display, PixelTerminal kind, const std::string& command);
  ~TerminalWindow();
  TerminalWindow(const TerminalWindow&) = delete;
  TerminalWindow& operator=(const TerminalWindow&) = delete;

  static const char* program(PixelTerminal kind);  // its path
  int pid() const { return pid_; }
  bool running() const { return display_.client_running(pid_); }
  std::string log() const { return display_.client_log(program(kind_)); }

 private:
  XvfbDisplay& display_;
  PixelTerminal kind_;
  int pid_;
};

}  // namespace kvt::test
