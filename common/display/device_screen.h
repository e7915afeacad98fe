// A screen that the terminal's own device draws instead of escape
// sequences (a Linux virtual console's framebuffer or font). The terminal
// display hands the picture to one where the terminal it opened is such a
// device; which devices there are is chosen above both (the viewer's
// main), so the terminal display knows none of them.
#pragma once

#include <functional>
#include <memory>

#include "screen.h"
#include "signals/posix_signals.h"

namespace kvt {

class DeviceScreen {
 public:
  virtual ~DeviceScreen() = default;

  // Draws the screen on a terminal of cols x rows cells.
  virtual void show(const Screen& screen, int cols, int rows) = 0;

  // Turns POLLPRI when the picture must be drawn again for the device's
  // own reason; -1 for none. switched() acknowledges it.
  virtual int switch_fd() const = 0;
  virtual void switched() = 0;

  // What the way out does around the bytes that leave and enter the
  // picture, for the signal handlers; lives as long as this.
  virtual const posix_signals::ScreenHooks& hooks() const = 0;
};

// Takes the open terminal where it is such a device, before the picture's
// first bytes: nullptr where it is not.
using DeviceScreenAttach = std::function<std::unique_ptr<DeviceScreen>(int tty_fd)>;

}  // namespace kvt
