// The key wait: bytes from one descriptor, a buffer-full at a time, less
// what a filter takes out of them, with the wake-ups that come meanwhile
// (a resize, a continue, the picture to be drawn again) served on the way,
// and the display's own bytes written as the terminal takes them.
#pragma once

#include <functional>
#include <string>

#include "input/key_decoder.h"
#include "input/key_filter.h"
#include "input/key_wait_output.h"

namespace kvt {

// While it waits it serves the wake-ups of posix_signals and of the
// display's redraw descriptor by calling on_wake(continued): continued
// after a stop, or else the window size changed or the picture must be
// drawn again.
class KeyInput final : public ByteSource {
 public:
  KeyInput(int fd, std::function<void(bool continued)> on_wake)
      : fd_(fd), on_wake_(std::move(on_wake)) {}
  int next_byte() override { return next(-1); }
  int next_byte_soon() override;
  void set_fd(int fd) {
    fd_ = fd;
    ended_ = false;
  }
  // Bytes read from now on pass through filter first; nullptr for none.
  void set_filter(KeyFilter* filter);
  void set_redraw_fd(int fd) { redraw_fd_ = fd; }
  // The display's bytes are written, and its time kept, while keys are
  // waited for; nullptr for none.
  void set_output(KeyWaitOutput* output) { output_ = output; }

 private:
  int next(int timeout_ms);

  int fd_;
  int redraw_fd_ = -1;
  std::function<void(bool continued)> on_wake_;
  KeyFilter* filter_ = nullptr;
  KeyWaitOutput* output_ = nullptr;
  std::string keys_;  // bytes read ahead of the keys decoded so far
  std::size_t pos_ = 0;
  bool ended_ = false;  // the descriptor ended, after the bytes in keys_
};

}  // namespace kvt
