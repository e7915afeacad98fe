#include "signals/posix_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "system/write_all.h"

namespace kvt::posix_signals {
namespace {

struct State {
  std::atomic<bool> installed{false};
  std::atomic<int> term_fd{-1};
  termios saved{};
  termios raw{};
  std::atomic<int> tty_fd{-1};
  std::atomic<const char*> leave{nullptr};
  std::atomic<const char*> enter{nullptr};
  std::atomic<const ScreenHooks*> hooks{nullptr};
  std::atomic<const char*> temp_file{nullptr};
  int wake[2] = {-1, -1};
  sigset_t before_hold{};
  // What each signal did before install(): where a handler of its own was
  // there (a sanitizer's, say), ours hands the signal on to it.
  struct sigaction previous[NSIG] = {};
  // A fault from a stack overflow can only be handled on a stack of its own.
  alignas(16) char fault_stack[64 * 1024];
};

State& state() {
  static State s;
  return s;
}

void write_text(int fd, const char* text) {
  if (fd >= 0 && text != nullptr) write_all(fd, text, std::strlen(text));
}

void call(void (*ScreenHooks::*which)(void*)) {
  const ScreenHooks* h = state().hooks.load();
  if (h != nullptr && h->*which != nullptr) (h->*which)(h->arg);
}

void undo_terminal() {
  State& s = state();
  call(&ScreenHooks::before_leave);
  write_text(s.tty_fd.load(), s.leave.load());
  call(&ScreenHooks::after_leave);
  int fd = s.term_fd.load();
  if (fd >= 0) tcsetattr(fd, TCSANOW, &s.saved);
}

void redo_terminal() {
  State& s = state();
  int fd = s.term_fd.load();
  if (fd >= 0) tcsetattr(fd, TCSANOW, &s.raw);
  call(&ScreenHooks::before_enter);
  write_text(s.tty_fd.load(), s.enter.load());
}

void wake(char why) {
  int fd = state().wake[1];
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
  const char* temp = state().temp_file.load();
  if (temp != nullptr && temp[0] != '\0') unlink(temp);
  undo_terminal();
  sigaction(sig, &state().previous[sig], nullptr);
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
  undo_terminal();
  act_by_default(sig);
  set_handler(sig, stop);
  // Continued, or never stopped: the system drops the stop of a process
  // group that no shell controls (an orphaned group). Either way the tool
  // goes on. The continue's own handler waits behind this one's mask.
  redo_terminal();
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

}  // namespace

void install() {
  State& s = state();
  if (s.installed.exchange(true)) return;
  if (pipe2(s.wake, O_CLOEXEC | O_NONBLOCK) != 0) s.wake[0] = s.wake[1] = -1;
  stack_t fault_stack{};
  if (sigaltstack(nullptr, &fault_stack) == 0 && (fault_stack.ss_flags & SS_DISABLE) != 0) {
    fault_stack.ss_sp = s.fault_stack;
    fault_stack.ss_size = sizeof s.fault_stack;
    fault_stack.ss_flags = 0;
    sigaltstack(&fault_stack, nullptr);
  }
  auto die_on = [&s](int sig, bool fault) {
    // A signal ignored from the start (nohup, a background job) stays ignored.
    if (sigaction(sig, nullptr, &s.previous[sig]) != 0 || s.previous[sig].sa_handler == SIG_IGN)
      return;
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
    sigaction(sig, &sa, nullptr);
  };
  for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGALRM, SIGTERM, SIGUSR1, SIGUSR2, SIGIO,
                  SIGPROF, SIGVTALRM, SIGXCPU, SIGXFSZ, SIGSTKFLT, SIGPWR})
    die_on(sig, false);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) die_on(sig, false);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP}) die_on(sig, true);
  set_handler(SIGTSTP, stop);
  set_handler(SIGCONT, continued);
  set_handler(SIGWINCH, resized);
}

void set_terminal(int fd, const termios* saved, const termios* raw) {
  State& s = state();
  s.term_fd.store(-1);
  if (saved == nullptr) return;
  s.saved = *saved;
  s.raw = raw ? *raw : *saved;
  s.term_fd.store(fd);
}

void set_screen(int tty_fd, const char* leave, const char* enter) {
  State& s = state();
  s.tty_fd.store(-1);
  s.leave.store(leave);
  s.enter.store(enter);
  s.tty_fd.store(tty_fd);
}

void set_screen_hooks(const ScreenHooks* hooks) { state().hooks.store(hooks); }

void set_temp_file(const char* path) { state().temp_file.store(path); }

void hold_signals() {
  sigset_t all;
  catchable_signals(&all);
  sigprocmask(SIG_BLOCK, &all, &state().before_hold);
}

void release_signals() { sigprocmask(SIG_SETMASK, &state().before_hold, nullptr); }

int wake_fd() { return state().wake[0]; }

}  // namespace kvt::posix_signals
