/*
 * Runs a program on a pseudo-terminal and plays the terminal at its other end. The child takes the
 * slave side as its controlling terminal; the parent loops in steps of about 10 ms, gathers the
 * output, and looks in it for the device query and the hidden cursor, which set off the scripted
 * answers, key, signal, resize and output stop. Times are counted from just before the fork. Once
 * the program has ended, late answers are still sent, the remaining output is read, and the input
 * left in the terminal is collected through the slave descriptor that the test kept open.
 */
#include "scripted_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <thread>

#include "machine_speed.h"

namespace kvt::test {
namespace {

using Clock = std::chrono::steady_clock;

int ms_between(Clock::time_point a, Clock::time_point b) {
  return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(b - a).count());
}

// Of the control characters only VMIN and VTIME are compared, the two that decide how a raw read
// waits.
bool same_settings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

// Whether the process sleeps (in a write that waits, say).
bool sleeping(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  // The process name stands in parentheses and may itself hold spaces or a ')', so the last one
  // counts. In "12 (a b) S 1" the state letter is two characters after it.
  const std::size_t close_paren = line.rfind(')');
  return close_paren != std::string::npos && close_paren + 2 < line.size() &&
         line[close_paren + 2] == 'S';
}

}  // namespace

ScriptedTerminalResult run_in_scripted_terminal(const ScriptedTerminalRun& run) {
  // O_NOCTTY keeps the test from taking the terminal as its own controlling one, and O_CLOEXEC
  // keeps the master out of the program.
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
    throw std::runtime_error("no pty");
  const std::string slave_name = ptsname(master);
  winsize ws{static_cast<unsigned short>(run.rows), static_cast<unsigned short>(run.cols),
             static_cast<unsigned short>(run.xpixel), static_cast<unsigned short>(run.ypixel)};
  // Set before the fork, so that the program finds this size from its start.
  ioctl(master, TIOCSWINSZ, &ws);
  // Kept open by the test so that the terminal's settings and input queue
  // outlive the program.
  int slave = open(slave_name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios before{};
  if (slave < 0 || tcgetattr(slave, &before) != 0) throw std::runtime_error("no pty slave");

  int in[2], err[2];
  if (pipe(in) != 0 || pipe(err) != 0) throw std::runtime_error("pipe failed");
  const Clock::time_point start = Clock::now();
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // Only a session leader without a controlling terminal gets one by opening it, so setsid must
    // come before the open.
    setsid();
    int tty = open(slave_name.c_str(), O_RDWR);  // becomes the controlling terminal
    if (tty < 0) _exit(126);
    // Standard error is a pipe in either case, which keeps r.err apart from the terminal's output.
    dup2(run.stdin_is_terminal ? tty : in[0], 0);
    dup2(tty, 1);
    dup2(err[1], 2);
    for (int fd : {in[0], in[1], err[0], err[1], tty}) close(fd);
    if (!run.cwd.empty() && chdir(run.cwd.c_str()) != 0) _exit(126);
    // An ignored signal stays ignored across execve, unlike one with a handler.
    if (run.hangup_ignored) signal(SIGHUP, SIG_IGN);
    if (run.background) {
      // Another process group of the session takes the terminal's
      // foreground, and ends with the program. Ignored, the stop signals
      // of a background job let the program run on.
      signal(SIGTTOU, SIG_IGN);
      signal(SIGTTIN, SIG_IGN);
      // Taken before the fork, so that the holder can tell whether its parent is still the
      // program.
      const pid_t program = getpid();
      const pid_t holder = fork();
      if (holder == 0) {
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The program may have ended before prctl took effect, and then no death signal would
        // come.
        if (getppid() != program) _exit(0);
        for (;;) pause();
      }
      // Both sides call setpgid, so the group exists before tcsetpgrp whichever of them runs
      // first.
      setpgid(holder, holder);
      if (holder < 0 || tcsetpgrp(1, holder) != 0) _exit(126);
    }
    std::vector<char*> argv, envp;
    for (const std::string& a : run.argv) argv.push_back(const_cast<char*>(a.c_str()));
    for (const std::string& e : run.env) envp.push_back(const_cast<char*>(e.c_str()));
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    // The program sees only the variables in run.env, nothing of the test's environment, and
    // argv[0] is not looked up in PATH.
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(in[0]);
  close(err[1]);
  signal(SIGPIPE, SIG_IGN);
  ScriptedTerminalResult r;
  // Writes the bytes and ends the input in one go. Without a hold time this happens before the
  // loop, otherwise on the first pass after that time; in[1] at -1 marks it as done.
  auto end_stdin = [&] {
    if (!run.stdin_bytes.empty()) {
      ssize_t ignored = write(in[1], run.stdin_bytes.data(), run.stdin_bytes.size());
      (void)ignored;
    }
    close(in[1]);
    in[1] = -1;
    r.ms_to_stdin_end = ms_between(start, Clock::now());
  };
  if (run.stdin_held_ms <= 0) end_stdin();

  bool answered = false;
  Clock::time_point answer_due{}, key_due{};
  bool answer_scheduled = false, key_scheduled = false, signalled = false;
  std::optional<Clock::time_point> query_seen_at;
  std::size_t answer_pos = 0, parts_sent = 0;
  Clock::time_point next_byte_due{};
  int seen_queries = 0;
  bool resized = false, output_stopped = false;
  int status = 0;
  bool ended = false;
  // Waits up to timeout_ms, then reads at most once from each source. Once standard error has
  // ended it is left out of the poll, which its hang-up would otherwise end at once every time.
  auto read_output = [&](int timeout_ms) {
    pollfd fds[2] = {{master, POLLIN, 0}, {err[0], POLLIN, 0}};
    if (poll(fds, err[0] >= 0 ? 2 : 1, timeout_ms) <= 0) return;
    char buf[65536];
    if (fds[0].revents & POLLIN) {
      ssize_t n = read(master, buf, sizeof buf);
      if (n > 0) r.output.append(buf, static_cast<std::size_t>(n));
    }
    if (err[0] >= 0 && (fds[1].revents & (POLLIN | POLLHUP))) {
      ssize_t n = read(err[0], buf, sizeof buf);
      if (n > 0) {
        r.err.append(buf, static_cast<std::size_t>(n));
      } else {
        close(err[0]);
        err[0] = -1;
      }
    }
  };
  // A run still going after this long hangs.
  Patience run_limit(10000);
  while (!ended) {
    const Clock::time_point now = Clock::now();
    // Kills and reports once; the loop goes on until waitpid below has collected the status.
    if (!r.timed_out && run_limit.over()) {
      kill(pid, SIGKILL);
      r.timed_out = true;
      r.err += "\n[scripted terminal: killed, still running after " + run_limit.waited() + "]\n";
    }
    // A negative delay means that the query gets no answer from here.
    if (!answer_scheduled && run.answer_delay_ms >= 0 &&
        r.output.find("\x1b[c") != std::string::npos) {
      answer_scheduled = true;
      answer_due = now + std::chrono::milliseconds(run.answer_delay_ms);
    }
    // The signal goes out 300 ms after the query was first seen, whether or not an answer was
    // sent.
    if (!signalled && run.signal_while_asked != 0 && query_seen_at &&
        now >= *query_seen_at + std::chrono::milliseconds(300)) {
      kill(pid, run.signal_while_asked);
      signalled = true;
    }
    if (!query_seen_at && r.output.find("\x1b[c") != std::string::npos) query_seen_at = now;
    if (answer_scheduled && !answered && now >= answer_due) {
      if (run.answer_byte_ms > 0) {
        // A byte at a time, then the rest of the loop as usual.
        if (answer_pos < run.answer.size() && now >= next_byte_due) {
          ssize_t ignored = write(master, &run.answer[answer_pos++], 1);
          (void)ignored;
          next_byte_due = now + std::chrono::milliseconds(run.answer_byte_ms);
        }
        answered = answer_pos >= run.answer.size();
      } else {
        ssize_t ignored = write(master, run.answer.data(), run.answer.size());
        (void)ignored;
        answered = true;
      }
      if (answered) r.ms_to_answer = ms_between(start, now);
    }
    if (query_seen_at) {
      for (std::size_t i = 0; i < run.answer_parts.size(); ++i) {
        // Sending part i marks all parts before it as sent, so the delays must not decrease along
        // the list: with 500 and then 100 ms, the first part would never go out.
        if (parts_sent <= i &&
            now >= *query_seen_at + std::chrono::milliseconds(run.answer_parts[i].first)) {
          const std::string& part = run.answer_parts[i].second;
          ssize_t ignored = write(master, part.data(), part.size());
          (void)ignored;
          parts_sent = i + 1;
        }
      }
    }
    // Each query asked again, answered at once.
    for (std::size_t at = 0; (at = r.output.find("\x1b[c", at)) != std::string::npos; at += 3) {
      // Each pass counts the queries again from the start of the output, and r.queries holds the
      // highest count so far, so that none is answered twice. The second query gets
      // later_answers[0], the third later_answers[1]; the first is left to the code above.
      if (++seen_queries <= r.queries) continue;
      r.queries = seen_queries;
      if (seen_queries >= 2 &&
          static_cast<std::size_t>(seen_queries - 2) < run.later_answers.size()) {
        const std::string& a = run.later_answers[static_cast<std::size_t>(seen_queries - 2)];
        ssize_t ignored = write(master, a.data(), a.size());
        (void)ignored;
      }
    }
    seen_queries = 0;
    // The resize, the output stop and the signal are timed from the picture, so they wait until it
    // has been seen.
    if (r.ms_to_picture >= 0) {
      const int since_picture = ms_between(start, now) - r.ms_to_picture;
      if (run.resize_after_ms >= 0 && !resized && since_picture >= run.resize_after_ms) {
        winsize bigger{static_cast<unsigned short>(run.resized_rows),
                       static_cast<unsigned short>(run.resized_cols), 0, 0};
        // A changed size makes the kernel send SIGWINCH to the terminal's foreground process
        // group.
        ioctl(master, TIOCSWINSZ, &bigger);
        resized = true;
      }
      if (run.stop_output_after_ms >= 0 && !output_stopped &&
          since_picture >= run.stop_output_after_ms) {
        // Ctrl+S typed as input: with flow control on (IXON), the terminal driver holds back
        // output from here on.
        const char ctrl_s = 0x13;
        ssize_t ignored = write(master, &ctrl_s, 1);
        (void)ignored;
        output_stopped = true;
      }
      if (run.signal_after_ms >= 0 && r.ms_to_signal < 0 && since_picture >= run.signal_after_ms) {
        kill(pid, run.signal_sent);
        r.ms_to_signal = ms_between(start, now);
      }
    }
    // The sequence that hides the cursor is taken as the sign of the picture. It is looked for
    // after the timed steps above, which therefore start on a later pass.
    if (r.ms_to_picture < 0 && r.output.find("\x1b[?25l") != std::string::npos) {
      r.ms_to_picture = ms_between(start, now);
      r.picture_at_ms = std::chrono::duration<double, std::milli>(now - start).count();
      key_scheduled = !run.key.empty();
      key_due = now + std::chrono::milliseconds(run.key_delay_ms);
    }
    if (in[1] >= 0 && ms_between(start, now) >= run.stdin_held_ms) end_stdin();
    if (key_scheduled && !r.key_sent && now >= key_due) {
      ssize_t ignored = write(master, run.key.data(), run.key.size());
      (void)ignored;
      r.key_sent = true;
      r.ms_to_key = ms_between(start, now);
    }
    // This wait also paces the loop, so that it does not spin.
    read_output(10);
    if (waitpid(pid, &status, WNOHANG) == pid) {
      ended = true;
      r.ms_to_exit = ms_between(start, Clock::now());
    }
  }
  if (in[1] >= 0) close(in[1]);
  // The terminal goes on answering after the program ended: what it sends
  // then is what the shell would read.
  for (std::size_t i = parts_sent; query_seen_at && i < run.answer_parts.size(); ++i) {
    const Clock::time_point due =
        *query_seen_at + std::chrono::milliseconds(run.answer_parts[i].first);
    // A part due more than 1.5 seconds from now is given up, with those after it, to keep the test
    // short.
    if (due > Clock::now() + std::chrono::milliseconds(1500)) break;
    std::this_thread::sleep_until(due);
    const std::string& part = run.answer_parts[i].second;
    ssize_t ignored = write(master, part.data(), part.size());
    (void)ignored;
  }
  if (output_stopped) {
    // The shell writes its prompt once the program has ended, and waits
    // in that write until output goes on.
    int shell = -1;
    if (!run.shell_prompt.empty()) {
      shell = fork();
      if (shell == 0) {
        ssize_t ignored = write(slave, run.shell_prompt.data(), run.shell_prompt.size());
        (void)ignored;
        _exit(0);
      }
      Patience bound(5000);
      // Once asleep, the shell's process is taken to be held in its write, so the prompt is
      // already waiting when Ctrl+Q comes.
      while (shell > 0 && !sleeping(shell) && !bound.over())
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Ctrl+Q: what the terminal held back comes out, the way out (which
    // ends on the main screen) and then the prompt. The way out may come
    // from another process than the program, and later than its end.
    const char ctrl_q = 0x11;
    ssize_t ignored = write(master, &ctrl_q, 1);
    (void)ignored;
    // The reading stops as soon as the output ends with this, or when the bound of 5 seconds on an
    // idle machine is over.
    const std::string last = run.shell_prompt.empty() ? "\x1b[?1049l" : run.shell_prompt;
    Patience bound(5000);
    while (!r.output.ends_with(last) && !bound.over()) read_output(10);
    // Ends the process if it is still held in its write, and reaps it in any case.
    if (shell > 0) {
      kill(shell, SIGKILL);
      waitpid(shell, nullptr, 0);
    }
  }
  // What the program wrote last, and its last words on standard error.
  for (int i = 0; i < 20; ++i) read_output(5);
  if (err[0] >= 0) close(err[0]);
  if (WIFEXITED(status)) r.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);

  termios after{};
  // Compared before the change to raw reading below, which would itself show as a difference.
  r.settings_restored = tcgetattr(slave, &after) == 0 && same_settings(before, after);
  // Whatever is queued, whole lines or not, is what a shell would read next.
  termios raw = after;
  // In canonical mode a read would hold back a line without its newline. With VMIN and VTIME at 0,
  // a read from an empty queue returns 0 at once, which ends the loop.
  raw.c_lflag &= static_cast<tcflag_t>(~ICANON);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  tcsetattr(slave, TCSANOW, &raw);
  char buf[4096];
  ssize_t n;
  while ((n = read(slave, buf, sizeof buf)) > 0)
    r.left_for_shell.append(buf, static_cast<std::size_t>(n));
  close(slave);
  close(master);
  return r;
}

// Cuts from the switch to the alternate screen, which is included, up to the last way out, which
// is not. Empty where either is missing or they come in the wrong order.
std::string picture_part(const std::string& output) {
  std::size_t from = output.find("\x1b[?1049h");
  // The way out clears the picture, or (inside GNU screen) leaves it.
  std::size_t to = output.rfind("\x1b[0m\x1b[2J\x1b[?25h");
  if (to == std::string::npos) to = output.rfind("\x1b[0m\x1b[999;1H");
  if (from == std::string::npos || to == std::string::npos || to < from) return "";
  return output.substr(from, to - from);
}

}  // namespace kvt::test
