/*
 * Runs an X server and terminal programs as child processes and reads the server's screen back as
 * pixels. XvfbDisplay starts Xvfb, learns its display number through a pipe, and then keeps the
 * server's pid, the home folder with the logs, and the list of client pids. Xterm and
 * TerminalWindow each start one client through start_client() and end it in their destructors
 * through a reference to the display, so the display must outlive them. Each forked child leads
 * its own process group, so that ending it also ends what it started there.
 */
#include "xvfb_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "machine_speed.h"
#include "run_program.h"

extern char** environ;

namespace kvt::test {
namespace {

using Clock = std::chrono::steady_clock;

// In a forked child: its own process group (so it and what it starts end
// together), ended when the test process dies, output to a log file.
void become_client(const std::string& log) {
  setpgid(0, 0);
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  // With /dev/null as input, a client that reads gets end of file at once instead of taking keys
  // from the test's terminal.
  int null = open("/dev/null", O_RDONLY);
  // Clients of the same program share one log file, so output is appended rather than written over
  // an earlier client's.
  int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (null >= 0) dup2(null, 0);
  if (out >= 0) {
    dup2(out, 1);
    dup2(out, 2);
  }
}

}  // namespace

XvfbDisplay::XvfbDisplay(int width, int height, bool screen_file) {
  const std::string xvfb = "/usr/bin/Xvfb";
  if (!std::filesystem::exists(xvfb)) {
    not_installed_ = true;
    failure_ = xvfb + " is not installed (tools/install-deps.sh test installs it)";
    return;
  }
  // Xvfb inherits the write end and is told its number with -displayfd. pipe() leaves
  // close-on-exec off, so the descriptor is still open after execv.
  int fds[2];
  if (pipe(fds) != 0) {
    failure_ = "no pipe for Xvfb's display number";
    return;
  }
  const std::string log = home_ / "Xvfb.log";
  std::vector<std::string> args = {
      xvfb,        "-displayfd", std::to_string(fds[1]),
      "-screen",   "0",          std::to_string(width) + "x" + std::to_string(height) + "x24",
      "-nolisten", "tcp",
      "-br",  // a black root window, not the grey weave
      "-noreset"};
  if (screen_file) {
    // The pointer is drawn into that screen (xwd leaves it out): none.
    args.insert(args.end(), {"-fbdir", home(), "-nocursor"});
    // Xvfb names the file after the screen number, which is 0 here.
    screen_file_ = home_ / "Xvfb_screen0";
  }
  const int pid = fork();
  if (pid == 0) {
    close(fds[0]);
    become_client(log);
    execv(xvfb.c_str(), exec_strings(args).data());
    _exit(127);
  }
  // The parent's copy of the write end must be closed: while it is open, read() never reports end
  // of file, and an Xvfb that died would be noticed only when the time ran out.
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    failure_ = "fork failed";
    return;
  }
  // Xvfb writes the display number and a line break once it takes clients.
  // Its log holds a line for each display number already taken: the
  // reason is what this wait saw.
  std::string number;
  // This reason stands when the pipe closes without a full line; only a timeout replaces it.
  std::string why = "it ended";
  Patience patience(10000);
  // The number may arrive in pieces, such as "9" and then "9\n", so only the line break marks it
  // as complete.
  while (number.find('\n') == std::string::npos) {
    pollfd p = {fds[0], POLLIN, 0};
    const int ready = poll(&p, 1, patience.left_ms());
    // A poll that times out ends the wait only if the patience is over too; otherwise the loop
    // polls again with the time then left.
    if (ready == 0 && !patience.over()) continue;
    if (ready == 0) why = "it gave no display number in " + patience.waited();
    if (ready <= 0) break;
    char buf[32];
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    number.append(buf, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  if (number.find('\n') == std::string::npos) {
    end_process_group(pid);
    failure_ = "Xvfb could not start (" + why + "); its log ends: " + file_tail(log, 2000);
    return;
  }
  // Set only once the server takes clients, so running() is false after each early return. The
  // number "99\n" becomes the name ":99".
  pid_ = pid;
  name_ = ":" + number.substr(0, number.find('\n'));
}

XvfbDisplay::~XvfbDisplay() {
  // Clients end before the server, so that they do not lose their connection while still running.
  for (int pid : clients_) end_process_group(pid);
  end_process_group(pid_);
}

int XvfbDisplay::start_client(const std::vector<std::string>& argv,
                              const std::vector<std::string>& extra_env) {
  if (!running() || argv.empty()) return -1;
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    // DISPLAY and HOME are dropped because new values follow, and each should stand in the list
    // once. XAUTHORITY would point clients at credentials meant for another display.
    if (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("HOME=", 0) == 0 ||
        entry.rfind("XAUTHORITY=", 0) == 0)
      continue;
    env.push_back(entry);
  }
  env.push_back("DISPLAY=" + name_);
  env.push_back("HOME=" + home());
  env.insert(env.end(), extra_env.begin(), extra_env.end());
  std::vector<std::string> args = argv;
  // The log is named after the program's file name, so /usr/bin/xterm writes to xterm.log.
  // client_log() builds the same name, and the two must stay in step.
  const std::string log = home_ / (std::filesystem::path(argv[0]).filename().string() + ".log");
  const int pid = fork();
  if (pid == 0) {
    become_client(log);
    if (chdir(home().c_str()) != 0) _exit(126);
    execvpe(args[0].c_str(), exec_strings(args).data(), exec_strings(env).data());
    _exit(127);
  }
  // A failed fork is not recorded; its -1 goes back to the caller.
  if (pid > 0) clients_.push_back(pid);
  return pid;
}

// A pid not in the list is ignored, which covers the -1 of a failed start and a second call for
// the same client. Once a client is reaped, its pid may belong to another process, so it must
// leave the list for the destructor not to signal it.
void XvfbDisplay::end_client(int pid) {
  auto it = std::find(clients_.begin(), clients_.end(), pid);
  if (it == clients_.end()) return;
  clients_.erase(it);
  end_process_group(pid);
}

bool XvfbDisplay::client_running(int pid) const {
  if (pid <= 0) return false;
  // A child that ended stays a zombie until end_client reaps it.
  siginfo_t info{};
  // WNOWAIT only looks and leaves the zombie in place, which keeps the pid from being reused until
  // end_client(). While the client runs, waitid succeeds and si_pid stays 0; for a pid already
  // reaped it fails, so the answer is false.
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == 0;
}

std::string XvfbDisplay::client_log(const std::string& program) const {
  return file_tail(home_ / (std::filesystem::path(program).filename().string() + ".log"), 2000);
}

RgbImage XvfbDisplay::screenshot(std::string& error) const {
  ProgramRun run;
  run.argv = {"/usr/bin/xwd", "-display", name_, "-root", "-silent"};
  ProgramResult r = run_program(run);
  if (r.exit_status != 0) {
    error = "xwd failed: " + r.err;
    return {};
  }
  // The error is written only on failure, so callers should test whether the image is empty, not
  // whether the error text is.
  RgbImage image = parse_xwd(r.out);
  if (image.empty()) error = "xwd wrote no true-colour dump";
  return image;
}

ScreenMatch XvfbDisplay::wait_for_screen(const Screen& screen, int scale, int timeout_ms) const {
  // The test:: prefix is needed: inside this method the bare name would find the method itself,
  // not the free function that does the polling.
  return test::wait_for_screen([this](std::string& error) { return screenshot(error); }, screen,
                               scale, timeout_ms);
}

// On a display that is not running, pid_ becomes -1; the constructor reports nothing, and the
// destructor's end_client() then ignores that pid.
Xterm::Xterm(XvfbDisplay& display, const std::string& command, int cols, int rows, bool light,
             bool window_ops)
    : display_(display),
      pid_(display.start_client(
          {"/usr/bin/xterm", "-ti", "vt340", "-xrm", "XTerm*maxGraphicSize: 2000x2000", "-xrm",
           std::string("XTerm*allowWindowOps: ") + (window_ops ? "true" : "false"), "-geometry",
           std::to_string(cols) + "x" + std::to_string(rows) + "+0+0", "-fn", "fixed", "-bg",
           light ? "white" : "black", "-fg", light ? "black" : "white", "-e", "/bin/sh", "-c",
           command})) {}

Xterm::~Xterm() { display_.end_client(pid_); }

namespace {

std::vector<std::string> terminal_argv(PixelTerminal kind, const std::string& command) {
  switch (kind) {
    case PixelTerminal::kitty:
      // No user settings; no padding, so the text area is the window.
      return {TerminalWindow::program(kind),
              "--config",
              "NONE",
              "-o",
              "font_size=10",
              "-o",
              "remember_window_size=no",
              "-o",
              "initial_window_width=1200",
              "-o",
              "initial_window_height=900",
              "-o",
              "window_padding_width=0",
              "-o",
              "background=#000000",
              "-o",
              "foreground=#ffffff",
              "-o",
              "cursor_blink_interval=0",
              "/bin/sh",
              "-c",
              command};
    case PixelTerminal::mlterm:
      return {TerminalWindow::program(kind),
              "--geometry=120x56+0+0",
              "--fontsize=16",
              "--sbmod=none",
              "--bg=black",
              "--fg=white",
              "-e",
              "/bin/sh",
              "-c",
              command};
  }
  // An empty list makes start_client() return -1 without forking.
  return {};
}

}  // namespace

// Used both to start the terminal and, through log(), to find its log file, so the two agree on
// the name.
const char* TerminalWindow::program(PixelTerminal kind) {
  return kind == PixelTerminal::kitty ? "/usr/bin/kitty" : "/usr/bin/mlterm";
}

// Both kinds get the OpenGL variable. As with Xterm, a failed start shows only as pid_ -1, for
// which running() is false.
TerminalWindow::TerminalWindow(XvfbDisplay& display, PixelTerminal kind, const std::string& command)
    : display_(display),
      kind_(kind),
      // kitty draws with OpenGL: Mesa's software renderer needs no GPU.
      pid_(display.start_client(terminal_argv(kind, command), {"LIBGL_ALWAYS_SOFTWARE=1"})) {}

TerminalWindow::~TerminalWindow() { display_.end_client(pid_); }

}  // namespace kvt::test
