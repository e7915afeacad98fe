#include "signals/posix_signals.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>

#include "system/platform.h"

namespace kvt::posix_signals {
namespace {

struct Handlers {
  std::atomic<bool> installed{false};
  int wake[2] = {-1, -1};
  sigset_t before_hold{};
  // What each signal did before install(): where a handler of its own was
  // there (a sanitizer's, say), ours hands the signal on to it.
  struct sigaction previous[NSIG] = {};
  // A fault from a stack overflow can only be handled on a stack of its own.
  alignas(16) char fault_stack[64 * 1024];
};

Handlers& handlers() {
  static Handlers h;
  return h;
}

// A terminal whose output is stopped (Ctrl+S) takes bytes until its queue
// is full, then none: a write is given up after this long without room,
// once the queue has been dropped.
constexpr int stalled_output_ms = 200;
// How long the tool waits for the writer that takes over to be ready.
constexpr int writer_ready_ms = 500;

// A process started from inside a handler: _Fork runs no fork handlers
// and takes no locks (a signal that came inside malloc would hang fork).
pid_t fork_from_handler() {
#if KVT_HAVE__FORK
  return _Fork();
#else
  return fork();
#endif
}

// The terminal takes no more bytes and the tool may not wait for the
// user's Ctrl+Q: a pseudo-terminal whose output is stopped has no queue at
// all, so whatever is not written now would never come, and the user would
// be left on the picture's screen with the cursor hidden. A writer of its
// own, in a session of its own, waits in a blocking write instead and ends
// with it, or when the terminal goes away (the write fails). A terminal
// takes one blocking write at a time, in the order they began: once the
// writer has begun, the shell's prompt comes after these bytes. Returns
// once the writer is about to write.
void hand_on(int fd, const char* text, std::size_t left) {
  int ready[2] = {-1, -1};
  if (pipe(ready) != 0) ready[0] = ready[1] = -1;
  const pid_t pid = fork_from_handler();
  if (pid == 0) {
    setsid();
    // The signals that end a process end this one quietly; it runs no
    // handler of the tool's.
    sigset_t ending;
    sigemptyset(&ending);
    for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE}) {
      signal(sig, SIG_DFL);
      sigaddset(&ending, sig);
    }
    sigprocmask(SIG_UNBLOCK, &ending, nullptr);
    // Nothing waits on the tool's other ends (a pipe from its output).
    for (int std_fd = 0; std_fd <= 2; ++std_fd)
      if (std_fd != fd && std_fd != ready[1]) close(std_fd);
    if (ready[0] >= 0) close(ready[0]);
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    if (ready[1] >= 0) {
      const char go = 'w';
      ssize_t ignored = write(ready[1], &go, 1);
      (void)ignored;
      close(ready[1]);
    }
    while (left > 0) {
      const ssize_t n = write(fd, text, left);
      if (n > 0) {
        text += n;
        left -= static_cast<std::size_t>(n);
      } else if (n < 0 && errno != EINTR) {
        break;
      }
    }
    _exit(0);
  }
  if (ready[1] >= 0) close(ready[1]);
  if (pid > 0 && ready[0] >= 0) {
    pollfd p{ready[0], POLLIN, 0};
    while (poll(&p, 1, writer_ready_ms) < 0 && errno == EINTR) {
    }
  }
  if (ready[0] >= 0) close(ready[0]);
}

// Writes all of text unless the terminal stops taking bytes: then what it
// has not sent yet is dropped (the rest of a picture, which is going
// anyway) to make room, and past that the rest is handed on to a writer
// that waits for the terminal.
void write_bounded(int fd, const char* text) {
  if (fd < 0 || text == nullptr) return;
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  std::size_t left = std::strlen(text);
  bool dropped = false;
  while (left > 0) {
    const ssize_t n = write(fd, text, left);
    if (n > 0) {
      text += n;
      left -= static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) break;
    pollfd p{fd, POLLOUT, 0};
    const int ready = poll(&p, 1, stalled_output_ms);
    if (ready > 0 || (ready < 0 && errno == EINTR)) continue;
    if (dropped) {
      hand_on(fd, text, left);
      break;
    }
    tcflush(fd, TCOFLUSH);
    dropped = true;
  }
  if (flags >= 0) fcntl(fd, F_SETFL, flags);
}

void call(const ScreenHooks* hooks, void (*ScreenHooks::*which)(void*)) {
  if (hooks != nullptr && hooks->*which != nullptr) (hooks->*which)(hooks->arg);
}

void leave(const ScreenExit* s) {
  if (s == nullptr) return;
  call(s->hooks, &ScreenHooks::before_leave);
  write_bounded(s->fd, s->leave);
  call(s->hooks, &ScreenHooks::after_leave);
}

void wake(char why) {
  int fd = handlers().wake[1];
  if (fd >= 0) {
    ssize_t ignored = write(fd, &why, 1);
    (void)ignored;
  }
}

// Every signal but the faults, which come from the instruction running and
// cannot wait. A handler runs with these held, so that no other handler
// (a continue during a death, say) can redo what it is undoing.
void catchable_signals(sigset_t* set) {
  sigfillset(set);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS}) sigdelset(set, sig);
}

void set_handler(int sig, void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  catchable_signals(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(sig, &sa, nullptr);
}

// Takes the default action of sig now, from inside its own handler: the
// process ends, or stops until it is continued and this returns.
void act_by_default(int sig) {
  signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  sigprocmask(SIG_BLOCK, &set, nullptr);
}

// For every signal whose default ends the process, faults included: undo
// what must not outlive the tool, then end by the same signal, through the
// handler that was there before ours if there was one.
void die_of(int sig) {
  way_out().remove_temp_file();
  way_out().undo(true);
  sigaction(sig, &handlers().previous[sig], nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  // Still here: the handler before ours returned. A fault comes back when
  // the faulting instruction runs again.
}

void stop(int sig) {
  int saved_errno = errno;
  way_out().undo(false);
  act_by_default(sig);
  set_handler(sig, stop);
  // Continued, or never stopped: the system drops the stop of a process
  // group that no shell controls (an orphaned group). Either way the tool
  // goes on. The continue's own handler waits behind this one's mask.
  way_out().redo();
  wake('C');
  errno = saved_errno;
}

void continued(int) {
  int saved_errno = errno;
  // The terminal is as we set it: after our own stop, stop() has set it
  // again; after any other (kill -STOP, a debugger) it was never undone, and
  // the console's text must not be saved again over the picture. Only the
  // picture or the prompt line is drawn again.
  wake('C');
  errno = saved_errno;
}

void resized(int) {
  int saved_errno = errno;
  wake('W');
  errno = saved_errno;
}

void make_wake_pipe(int fds[2]) {
#if KVT_HAVE_PIPE2
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) return;
#else
  if (pipe(fds) == 0) {
    for (int i = 0; i < 2; ++i) {
      fcntl(fds[i], F_SETFD, FD_CLOEXEC);
      fcntl(fds[i], F_SETFL, fcntl(fds[i], F_GETFL) | O_NONBLOCK);
    }
    return;
  }
#endif
  fds[0] = fds[1] = -1;
}

}  // namespace

WayOut& way_out() {
  static WayOut w;
  return w;
}

void WayOut::keep_terminal(const TerminalSettings* settings) {
  if (settings != nullptr) install();
  terminal_.store(settings);
}

void WayOut::keep_screen(const ScreenExit* screen) {
  if (screen != nullptr) install();
  screen_.store(screen);
}

void WayOut::keep_temp_file(const char* path) {
  if (path != nullptr && path[0] != '\0') install();
  temp_file_.store(path);
}

void WayOut::leave_screen() { leave(screen_.exchange(nullptr)); }

void WayOut::undo(bool forget_screen) {
  // The settings first: they never wait for the terminal, the bytes may.
  if (const TerminalSettings* t = terminal_.load(); t != nullptr && t->fd >= 0)
    tcsetattr(t->fd, TCSANOW, &t->saved);
  leave(forget_screen ? screen_.exchange(nullptr) : screen_.load());
}

void WayOut::redo() {
  if (const TerminalSettings* t = terminal_.load(); t != nullptr && t->fd >= 0)
    tcsetattr(t->fd, TCSANOW, &t->raw);
  if (const ScreenExit* s = screen_.load(); s != nullptr) {
    call(s->hooks, &ScreenHooks::before_enter);
    write_bounded(s->fd, s->enter);
  }
}

void WayOut::remove_temp_file() {
  const char* temp = temp_file_.load();
  if (temp != nullptr && temp[0] != '\0') unlink(temp);
}

void install() {
  Handlers& h = handlers();
  if (h.installed.exchange(true)) return;
  make_wake_pipe(h.wake);
  stack_t fault_stack{};
  if (sigaltstack(nullptr, &fault_stack) == 0 && (fault_stack.ss_flags & SS_DISABLE) != 0) {
    fault_stack.ss_sp = h.fault_stack;
    fault_stack.ss_size = sizeof h.fault_stack;
    fault_stack.ss_flags = 0;
    sigaltstack(&fault_stack, nullptr);
  }
  // Held while the handlers go in: a signal that was ignored is found so
  // only as ours replaces it, and putting the ignoring back then discards
  // one that came in between.
  sigset_t all;
  sigset_t before;
  catchable_signals(&all);
  sigprocmask(SIG_BLOCK, &all, &before);
  auto die_on = [&h](int sig, bool fault) {
    struct sigaction sa {};
    sa.sa_handler = die_of;
    if (fault)
      sigemptyset(&sa.sa_mask);
    else
      catchable_signals(&sa.sa_mask);
    // A fault inside the handler itself then ends the process at once.
    // The flags are an int whose high bits SA_RESETHAND sets; C++20 keeps
    // the bits as they are.
    sa.sa_flags = static_cast<int>(fault ? SA_RESETHAND | SA_NODEFER | SA_ONSTACK : SA_RESTART);
    if (sigaction(sig, &sa, &h.previous[sig]) != 0) return;
    // A signal ignored from the start (nohup, a background job) stays ignored.
    if (h.previous[sig].sa_handler == SIG_IGN) sigaction(sig, &h.previous[sig], nullptr);
  };
  for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGALRM, SIGTERM, SIGUSR1, SIGUSR2, SIGPROF,
                  SIGVTALRM, SIGXCPU, SIGXFSZ})
    die_on(sig, false);
#ifdef SIGIO
  die_on(SIGIO, false);
#endif
#if KVT_HAVE_SIGSTKFLT
  die_on(SIGSTKFLT, false);
#endif
#if KVT_HAVE_SIGPWR
  die_on(SIGPWR, false);
#endif
#if KVT_HAVE_SIGRTMIN
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) die_on(sig, false);
#endif
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP}) die_on(sig, true);
  set_handler(SIGTSTP, stop);
  set_handler(SIGCONT, continued);
  set_handler(SIGWINCH, resized);
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

void hold_signals() {
  sigset_t all;
  catchable_signals(&all);
  sigprocmask(SIG_BLOCK, &all, &handlers().before_hold);
}

void release_signals() { sigprocmask(SIG_SETMASK, &handlers().before_hold, nullptr); }

int wake_fd() { return handlers().wake[0]; }

}  // namespace kvt::posix_signals
