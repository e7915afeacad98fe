// What must be undone however a tool ends: the terminal's settings, the
// picture on the alternate screen, a half-written file. Signal handlers can
// only reach this through process-wide state, so it lives here and nowhere
// else, in one object (way_out()), and the way out itself is written once,
// for the handlers and the normal exit alike. The handlers do only
// async-signal-safe work.
#pragma once

#include <termios.h>

#include <atomic>

namespace kvt::posix_signals {

// The terminal's settings as they were, put back on the way out and around
// a stop, and the ones to set again after the stop.
struct TerminalSettings {
  int fd = -1;
  termios saved{};
  termios raw{};
};

// What the way out does around the bytes where bytes alone cannot undo
// the picture (a Linux console's pixels and saved text). Each function is
// async-signal-safe and called with arg; nullptr for none.
struct ScreenHooks {
  void (*before_leave)(void* arg) = nullptr;
  void (*after_leave)(void* arg) = nullptr;
  void (*before_enter)(void* arg) = nullptr;
  void* arg = nullptr;
};

// The picture's place: the bytes that leave it and enter it again on fd,
// and the hooks around them (nullptr for none).
struct ScreenExit {
  int fd = -1;
  const char* leave = nullptr;
  const char* enter = nullptr;
  const ScreenHooks* hooks = nullptr;
};

// The state the handlers undo. Each part is registered by the one that
// holds it, lives with it, and is forgotten (nullptr) before it goes. The
// handlers are installed when the first part is registered: a run that
// changes nothing pays for none. Every member is async-signal-safe.
class WayOut {
 public:
  void keep_terminal(const TerminalSettings* settings);
  void keep_screen(const ScreenExit* screen);
  // A file to remove if the tool is killed now; nullptr or "" forgets it.
  void keep_temp_file(const char* path);

  // The way out of the picture, for the normal exit: the hooks and bytes
  // that leave it, written without ever blocking for long (output stopped
  // with Ctrl+S drops what the terminal has not taken yet). The screen is
  // forgotten first, so a signal meanwhile does not leave it twice.
  void leave_screen();

  // The steps the handlers take, in the order they take them; public so
  // that the normal exit takes the very same ones.
  void undo(bool forget_screen);  // the settings put back, then the picture left
  void redo();                    // the settings and the picture again, after a stop
  void remove_temp_file();

 private:
  std::atomic<const TerminalSettings*> terminal_{nullptr};
  std::atomic<const ScreenExit*> screen_{nullptr};
  std::atomic<const char*> temp_file_{nullptr};
};

WayOut& way_out();

// Installs the handlers: for every signal whose default ends the process
// (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGUSR1, the timers, the
// real-time signals, ...) and for the faults (SIGSEGV, SIGBUS, SIGFPE,
// SIGILL, SIGABRT, ...): undo, then die of the same signal; SIGTSTP (undo,
// stop, redo once continued or once the system has dropped the stop);
// SIGCONT and SIGWINCH (wake the key wait so it can draw again). A signal
// ignored from the start stays ignored. Done once; WayOut calls it.
void install();

// Make every catchable signal wait, all but the faults a program cannot
// hold back, and let them through again (those that came meanwhile then
// act). For the one change that cannot be undone: a run that made it
// should not then end as if it had not.
void hold_signals();
void release_signals();

// Readable when the key wait should look again: 'W' after a window size
// change, 'C' after the tool was continued or its stop was dropped. -1
// before anything was registered.
int wake_fd();

}  // namespace kvt::posix_signals
