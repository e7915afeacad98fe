#include "no_terminal.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <initializer_list>

namespace kvt::test {
namespace {

pid_t run_child = -1;

void pass_on(int sig) {
  if (run_child > 0) kill(run_child, sig);
}

// Waits for the child that goes on with the run, handing it the signals
// this process gets, and ends as it ended.
[[noreturn]] void wait_and_end_alike(pid_t child) {
  run_child = child;
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) signal(sig, pass_on);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status)) {
    signal(WTERMSIG(status), SIG_DFL);
    raise(WTERMSIG(status));
  }
  _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

}  // namespace

void leave_terminal() {
  if (isatty(STDIN_FILENO)) {
    const int null = open("/dev/null", O_RDONLY);
    if (null >= 0 && null != STDIN_FILENO) {
      dup2(null, STDIN_FILENO);
      close(null);
    }
  }
  const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) return;  // no controlling terminal
  const bool leads_session = getsid(0) == getpid();
  bool left = false;
  // Linux and the BSDs let a process that does not lead its session give
  // up its terminal alone and stay in its process group; elsewhere (or as
  // the group's leader) a new session does it, which only a process that
  // leads no group may make.
#ifdef TIOCNOTTY
  if (!leads_session) left = ioctl(tty, TIOCNOTTY) == 0;
#endif
  if (!left && !leads_session) left = setsid() >= 0;
  close(tty);
  if (left) return;
  const pid_t child = fork();
  if (child < 0) std::abort();  // a run that could reach the terminal does not start
  if (child > 0) wait_and_end_alike(child);
  setsid();
}

}  // namespace kvt::test
