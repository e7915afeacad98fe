/*
 * Starts a program in a forked child with pipes on its standard descriptors, and gathers what it
 * prints and how it ends into a ProgramResult. Both ways of running go through spawn: run_program
 * drives a whole run in one poll loop, while StartedProgram keeps the pid and the parent's pipe
 * ends between calls, so that a test can wait for output or for the end before it finishes the
 * program. Both set SIGPIPE to ignored in the calling process, so that a write to a program that
 * has gone returns an error instead of ending the test.
 */
#include "run_program.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <initializer_list>
#include <stdexcept>
#include <thread>

#include "machine_speed.h"

namespace kvt::test {

namespace {

// Starts the program with pipes for its three standard descriptors; the
// parent's ends are left in in[1], out[0], err[0].
pid_t spawn(const ProgramRun& run, int in[2], int out[2], int err[2]) {
  if (pipe(in) || pipe(out) || pipe(err)) throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // The originals go once they are duplicated: a child that kept its own copy of in[1] would
    // never see its standard input end.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    for (int fd : run.closed_fds) close(fd);
    // No controlling terminal, as in CI: the viewer keeps its screen in memory.
    setsid();
    if (!run.cwd.empty() && chdir(run.cwd.c_str()) != 0) _exit(126);
    // The group goes first, since after setuid the process may no longer change it. The exit codes
    // tell the failures apart: 125 for the user, 126 for the folder, 127 for execv.
    if (run.run_as_nobody && geteuid() == 0) {
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(125);
    }
    // Groups, then group, then user: the first two need the root rights that setuid gives up. An
    // empty list counts as a failure, as there is no first group to take.
    if (run.uid != 0 && geteuid() == 0) {
      if (run.groups.empty() || setgroups(run.groups.size(), run.groups.data()) != 0 ||
          setgid(run.groups.front()) != 0 || setuid(run.uid) != 0)
        _exit(125);
    }
    // Set in the child, so the test keeps its own limits; the program inherits these across execv.
    if (run.address_space_limit > 0) {
      rlimit lim{static_cast<rlim_t>(run.address_space_limit),
                 static_cast<rlim_t>(run.address_space_limit)};
      setrlimit(RLIMIT_AS, &lim);
    }
    if (run.file_size_limit > 0) {
      rlimit lim{static_cast<rlim_t>(run.file_size_limit),
                 static_cast<rlim_t>(run.file_size_limit)};
      setrlimit(RLIMIT_FSIZE, &lim);
    }
    std::vector<char*> argv;
    for (const std::string& a : run.argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached only when execv failed. _exit skips the exit handlers and the stdio buffers copied
    // from the test.
    _exit(127);
  }
  // While the parent held the write ends of the outputs, its reads would never come to end of
  // file.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  return pid;
}

// Blocks until the program has ended. Just one of the two fields is set, so exit_status stays -1
// after a death by signal.
void collect_status(pid_t pid, ProgramResult& r) {
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) r.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
}

}  // namespace

std::vector<char*> exec_strings(std::vector<std::string>& strings) {
  std::vector<char*> v;
  v.reserve(strings.size() + 1);
  for (std::string& s : strings) v.push_back(s.data());
  v.push_back(nullptr);
  return v;
}

ProgramResult run_program(const ProgramRun& run) {
  int in[2], out[2], err[2];
  pid_t pid = spawn(run, in, out, err);
  // Feed the input, and read both outputs, without ever blocking on one
  // while the other fills.
  ProgramResult r;
  std::size_t fed = 0;
  bool in_open = true;
  bool signalled = false;
  // POLLOUT promises room for some bytes, not for the whole input; a blocking write could wait on
  // a program that itself waits for its output to be read.
  fcntl(in[1], F_SETFL, O_NONBLOCK);
  signal(SIGPIPE, SIG_IGN);
  int open_outputs = 2;
  // A program silent this long (neither writing nor reading) hangs.
  Patience silence(10000);
  while (open_outputs > 0) {
    // Closing the pipe is what ends the program's input; with empty input that happens on the
    // first pass. Where a signal is to be sent, the pipe stays open until the loop is over, so a
    // program reading to the end of its input is still there to get it.
    if (in_open && fed == run.input.size() && run.signal_after_output == 0) {
      close(in[1]);
      in_open = false;
    }
    // poll skips an entry whose descriptor is negative, which is how a closed pipe drops out.
    pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in_open ? in[1] : -1, POLLOUT, 0}};
    const int ready = poll(fds, 3, silence.left_ms());
    if (ready == 0 && !silence.over()) continue;  // the limit stretched for a slow machine
    if (ready <= 0) {
      kill(pid, SIGKILL);  // a hang shows as death by SIGKILL
      r.err += "\n[run_program: killed after no output for " + silence.waited() + "]\n";
      // The status of the killed program is collected by the waitpid loop further down.
      break;
    }
    silence.restart();
    for (int i = 0; i < 2; ++i) {
      // A hang-up without data is read too: that read returns 0, and only so is the output counted
      // as closed.
      if (fds[i].revents & (POLLIN | POLLHUP)) {
        char buf[4096];
        ssize_t n = read(fds[i].fd, buf, sizeof buf);
        if (n > 0) {
          (i == 0 ? r.out : r.err).append(buf, static_cast<std::size_t>(n));
          if (run.signal_after_output != 0 && !signalled) {
            kill(pid, run.signal_after_output);
            signalled = true;
          }
        } else {
          fds[i].fd = -1;
          i == 0 ? (close(out[0]), out[0] = -1) : (close(err[0]), err[0] = -1);
          --open_outputs;
        }
      }
    }
    if (in_open && (fds[2].revents & (POLLOUT | POLLERR))) {
      // A full pipe (EAGAIN) is tried again on a later pass. After another error, such as EPIPE,
      // the rest counts as fed, as nobody will read it.
      ssize_t n = write(in[1], run.input.data() + fed, run.input.size() - fed);
      if (n > 0)
        fed += static_cast<std::size_t>(n);
      else if (n < 0 && errno != EAGAIN)
        fed = run.input.size();
    }
  }
  if (in_open) close(in[1]);
  if (out[0] >= 0) close(out[0]);
  if (err[0] >= 0) close(err[0]);
  // A program that closed its outputs (or started without them) may still
  // hang: give it as long as a silent one, then kill it.
  int status = 0;
  for (Patience ending(10000); waitpid(pid, &status, WNOHANG) == 0;) {
    if (ending.over()) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      r.err +=
          "\n[run_program: killed, not ended " + ending.waited() + " after its outputs closed]\n";
      break;
    }
    poll(nullptr, 0, 10);
  }
  if (WIFEXITED(status)) r.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  return r;
}

StartedProgram::StartedProgram(const ProgramRun& run) {
  int in[2], out[2], err[2];
  pid_ = spawn(run, in, out, err);
  in_ = in[1];
  out_ = out[0];
  err_ = err[0];
  signal(SIGPIPE, SIG_IGN);
}

// After finish pid_ is -1 and nothing is left to do. A program already reaped is not signalled,
// since its pid may belong to another process by then.
StartedProgram::~StartedProgram() {
  if (pid_ > 0) {
    if (!ended_) kill(pid_, SIGKILL);
    finish("");
  }
}

// Searches all the output gathered so far, so text that came before the call is found without
// reading.
bool StartedProgram::wait_for_output(const std::string& text) {
  Patience silence(10000);
  while (result_.out.find(text) == std::string::npos) {
    pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    const int ready = poll(fds, 2, silence.left_ms());
    if (ready == 0 && !silence.over()) continue;
    if (ready <= 0) {
      result_.err += "\n[wait_for_output: no \"" + text + "\" after " + silence.waited() + "]\n";
      return false;
    }
    silence.restart();
    for (int i = 0; i < 2; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buf[4096];
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n <= 0 && i == 0) return false;
      if (n > 0) (i == 0 ? result_.out : result_.err).append(buf, static_cast<std::size_t>(n));
    }
  }
  return true;
}

// A child can be reaped only once, so the status goes into result_ at once and ended_ makes later
// calls return true.
bool StartedProgram::ends_within(int ms) {
  for (Patience patience(ms); !ended_;) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      ended_ = true;
      if (WIFEXITED(status)) result_.exit_status = WEXITSTATUS(status);
      if (WIFSIGNALED(status)) result_.signal = WTERMSIG(status);
    } else if (patience.over()) {
      return false;
    } else {
      poll(nullptr, 0, 10);
    }
  }
  return true;
}

ProgramResult StartedProgram::finish(const std::string& input) {
  if (in_ >= 0) {
    // A failed write is let pass: the program may have ended without reading its input.
    if (!input.empty() && write(in_, input.data(), input.size()) < 0) {
    }
    close(in_);
    in_ = -1;
  }
  for (int* fd : {&out_, &err_}) {
    char buf[4096];
    ssize_t n;
    while (*fd >= 0 && (n = read(*fd, buf, sizeof buf)) > 0)
      (fd == &out_ ? result_.out : result_.err).append(buf, static_cast<std::size_t>(n));
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
  if (!ended_) collect_status(pid_, result_);
  pid_ = -1;
  return result_;
}

void end_process_group(int pid) {
  // kill with 0 would signal the test's own process group.
  if (pid <= 0) return;
  for (int sig : {SIGTERM, SIGCONT}) {
    // A stopped process acts on SIGTERM only once it is continued, hence SIGCONT second.
    kill(-pid, sig);
    kill(pid, sig);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  // waitpid returns -1 where there is no such child to wait for, which ends the loop as well.
  while (waitpid(pid, nullptr, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(-pid, SIGKILL);
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace kvt::test
