// Where the real machine shows the 320x200 screen while the graphics mode
// is set. The viewer hands one to its PosixMachine; the maker, which never
// leaves text mode, has none and links no drawing code.
#pragma once

#include <string>
#include <string_view>

#include "screen.h"

namespace kvt {

// Bytes on the key's descriptor that are no key: a terminal's replies to
// what the display asked it, which may come after the display stopped
// waiting for them.
class KeyFilter {
 public:
  virtual ~KeyFilter() = default;
  // Appends to keys the bytes read that are keys, dropping whole replies.
  // Bytes that may begin a reply are held back for the next call.
  virtual void take(std::string_view bytes, std::string& keys) = 0;
  // Whether bytes are held back: the caller waits no longer than for the
  // rest of an escape sequence before it releases them.
  virtual bool holding() const = 0;
  // Nothing more came: the bytes held back are keys after all, appended
  // to keys.
  virtual void release(std::string& keys) = 0;
};

class Display {
 public:
  virtual ~Display() = default;

  // The graphics mode was set: take over the picture's place (an alternate
  // screen, say), so that leave() can give it back as it was.
  virtual void enter() = 0;

  // Draws the screen as it stands. Called before every key wait, and again
  // after the window changed size or the tool was continued.
  virtual void show(const Screen& screen) = 0;

  // Back to text mode: nothing of the picture may remain. Safe to call when
  // enter() was not.
  virtual void leave() = 0;

  // A descriptor to read keys from instead of standard input, or -1: a
  // picture on a terminal takes its key from that terminal.
  virtual int key_fd() const { return -1; }

  // A descriptor that turns up POLLPRI when the picture must be drawn
  // again for a reason of the display's own (the Linux console it is on
  // came back to the screen), or -1. show() acknowledges it.
  virtual int redraw_fd() const { return -1; }

  // What to take out of the bytes read from key_fd() before they are
  // decoded into keys, or nullptr. Lives as long as the display.
  virtual KeyFilter* key_filter() { return nullptr; }
};

}  // namespace kvt
