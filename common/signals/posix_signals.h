// What must be undone however a tool ends: the terminal's settings, the
// picture on the alternate screen, a half-written file. Signal handlers can
// only reach this through process-wide state, so it lives here and nowhere
// else; the handlers themselves do only async-signal-safe work.
#pragma once

#include <termios.h>

namespace kvt::posix_signals {

// Installs the handlers: for every signal whose default ends the process
// (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGUSR1, the timers, the
// real-time signals, ...) and for the faults (SIGSEGV, SIGBUS, SIGFPE,
// SIGILL, SIGABRT, ...): undo, then die of the same signal; SIGTSTP (undo,
// stop, redo once continued or once the system has dropped the stop);
// SIGCONT and SIGWINCH (wake the key wait so it can draw again). Safe to
// call more than once.
void install();

// The settings to put back on fd at the end, and the ones to re-apply after
// a stop. nullptr forgets them.
void set_terminal(int fd, const termios* saved, const termios* raw);

// The bytes that leave and re-enter the picture on tty_fd; -1 forgets them.
void set_screen(int tty_fd, const char* leave, const char* enter);

// What the handlers do around those bytes where bytes alone cannot undo
// the picture (a Linux console's pixels and saved text). Each function is
// async-signal-safe and called with arg; nullptr for none.
struct ScreenHooks {
  void (*before_leave)(void* arg) = nullptr;
  void (*after_leave)(void* arg) = nullptr;
  void (*before_enter)(void* arg) = nullptr;
  void* arg = nullptr;
};

// The hooks to call; nullptr forgets them. They must live until forgotten.
void set_screen_hooks(const ScreenHooks* hooks);

// A file to remove if the tool is killed now; nullptr or "" forgets it.
// The string must live until it is forgotten.
void set_temp_file(const char* path);

// Make every catchable signal wait, all but the faults a program cannot
// hold back, and let them through again (those that came meanwhile then
// act). For the one change that cannot be undone: a run that made it
// should not then end as if it had not.
void hold_signals();
void release_signals();

// Readable when the key wait should look again: 'W' after a window size
// change, 'C' after the tool was continued or its stop was dropped.
int wake_fd();

}  // namespace kvt::posix_signals
