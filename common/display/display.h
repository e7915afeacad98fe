// Where the real machine shows the 320x200 screen while the graphics mode
// is set. The viewer hands one to its RealMachine; the maker, which never
// leaves text mode, has none and links no drawing code.
#pragma once

#include "input/key_filter.h"
#include "input/key_wait_output.h"
#include "screen.h"

namespace kvt {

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

  // What the key wait writes and keeps the time of for the display, or
  // nullptr: show() then leaves its bytes to it. Lives as long as the display.
  virtual KeyWaitOutput* key_wait_output() { return nullptr; }

  // Whether the display keeps key_fd() unechoed and byte by byte itself,
  // from before it asks the terminal anything until leave(): the key wait
  // then changes no setting of its own.
  virtual bool keeps_keys_unechoed() const { return false; }

  // The picture was lost (the terminal's screen cleared after a stop):
  // the next show() draws it whole, changed or not.
  virtual void lost() {}
};

}  // namespace kvt
