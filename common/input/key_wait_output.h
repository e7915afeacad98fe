// What the key wait does for the display besides reading keys: it writes
// the bytes the display still has to send (a frame, a query) as the
// terminal takes them, polled together with the keys, so that the wait
// never sits in a write the terminal does not take (output stopped with
// Ctrl+S) while a key is pressed; and it calls the display back at a time
// the display names (the bound of the answers it waits for).
#pragma once

namespace kvt {

class KeyWaitOutput {
 public:
  virtual ~KeyWaitOutput() = default;
  // The descriptor that bytes wait to be written to, or -1 for none.
  virtual int output_fd() const = 0;
  // It takes bytes: write as many as it takes now, never waiting.
  virtual void write_some() = 0;
  // Milliseconds until due() is to be called; -1 for no such time.
  virtual int due_in_ms() const = 0;
  virtual void due() = 0;
};

}  // namespace kvt
