/*
 * Drives a private tmux server through its command line: tmux() builds a shell command aimed at
 * the session's own socket, and run() executes it with popen and returns what it printed. The
 * constructor starts the server under a new socket name, the other methods reach it by that name,
 * and the destructor kills it. Waiting is done by polling, with shows() and wait_for_line() both
 * built on wait_until(). The process helpers read /proc directly, without tmux.
 */
#include "tmux_session.h"

#include <dirent.h>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "machine_speed.h"

namespace kvt::test {
namespace {

// The exit status is dropped, so callers judge by the text alone: a command that could not be
// started gives "", just like one that printed nothing.
std::string run(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

std::string trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

}  // namespace

bool TmuxSession::available() { return system("tmux -V >/dev/null 2>&1") == 0; }

TmuxSession::TmuxSession(int cols, int rows, const std::string& command, const std::string& cwd) {
  // The pid keeps test processes running at once apart, and the counter keeps sessions within one
  // process apart: process 4242 gets kvt-test-4242-0, then kvt-test-4242-1.
  static int count = 0;
  socket_ = "kvt-test-" + std::to_string(getpid()) + "-" + std::to_string(count++);
  tmux("new-session -d -s kvt -x " + std::to_string(cols) + " -y " + std::to_string(rows) + " -c " +
       shell_quote(cwd) + " " + shell_quote(command));
  // A failed new-session leaves no trace, since tmux() discards both status and error output.
  // Asking for the pane's pid shows whether a server answers.
  if (format("#{pane_pid}").empty()) throw std::runtime_error("tmux did not start");
}

TmuxSession::~TmuxSession() { tmux("kill-server"); }

std::string TmuxSession::tmux(const std::string& args) const {
  // -u: UTF-8 whatever the locale; -f /dev/null: none of the user's settings.
  return run("LANG=C.UTF-8 TERM=xterm-256color tmux -u -f /dev/null -L " + socket_ + " " + args +
             " 2>/dev/null");
}

std::string TmuxSession::capture_with_colours() const {
  return tmux("capture-pane -p -e -N -t kvt");
}
std::string TmuxSession::capture_text() const { return tmux("capture-pane -p -t kvt"); }
bool TmuxSession::shows(const std::string& text) const {
  return wait_until([&] { return capture_text().find(text) != std::string::npos; });
}
std::string TmuxSession::format(const std::string& fmt) const {
  return trim(tmux("display-message -p -t kvt " + shell_quote(fmt)));
}
// The keys reach the shell unquoted, so that spaces separate them into arguments; a key the shell
// would interpret, such as a semicolon, must come already quoted.
void TmuxSession::send_keys(const std::string& keys) const { tmux("send-keys -t kvt " + keys); }
void TmuxSession::resize(int cols, int rows) const {
  tmux("resize-window -t kvt -x " + std::to_string(cols) + " -y " + std::to_string(rows));
}
int TmuxSession::pane_pid() const {
  std::string p = format("#{pane_pid}");
  return p.empty() ? -1 : std::stoi(p);
}
std::string TmuxSession::settings() const {
  return run("stty -a -F " + shell_quote(format("#{pane_tty}")));
}
bool TmuxSession::keys_raw() const {
  const std::string tty = format("#{pane_tty}");
  // O_NOCTTY keeps the pane's terminal from becoming the test's controlling terminal, and
  // O_NONBLOCK keeps the open from waiting.
  int fd = open(tty.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  termios mode{};
  bool raw = fd >= 0 && tcgetattr(fd, &mode) == 0 && (mode.c_lflag & ICANON) == 0;
  if (fd >= 0) close(fd);
  return raw;
}

bool wait_until(const std::function<bool()>& done) {
  Patience patience(10000);
  while (!patience.over()) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The condition may have come true during the last sleep, so it is checked once more after the
  // time is up.
  if (done()) return true;
  // Beside the failure of the check that called it, in the test's output.
  std::fprintf(stderr, "wait_until: still not done after %s\n", patience.waited().c_str());
  return false;
}

int child_of(int parent) {
  DIR* d = opendir("/proc");
  if (!d) return -1;
  int found = -1;
  while (dirent* e = readdir(d)) {
    int pid = atoi(e->d_name);
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The command name stands in parentheses and may itself hold spaces or parentheses, so fields
    // are counted from the last one. From "12 (a) b) S 7" the rest is "S 7": state S, parent 7.
    std::size_t close_paren = line.rfind(')');
    if (close_paren == std::string::npos) continue;
    std::istringstream rest(line.substr(close_paren + 2));
    char state;
    int ppid;
    rest >> state >> ppid;
    if (ppid == parent) {
      found = pid;
      break;
    }
  }
  closedir(d);
  return found;
}

bool is_stopped(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  std::size_t close_paren = line.rfind(')');
  return close_paren != std::string::npos && close_paren + 2 < line.size() &&
         line[close_paren + 2] == 'T';
}

// Each mask is hexadecimal with signal n at bit n-1, so signal 28 is 0x8000000. The three labels
// are seven characters long, hence the substr. With no status file to read, as for a process that
// is gone, the result is true.
bool signal_handled(int pid, int sig) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  bool waiting = false;
  while (std::getline(status, line))
    if (line.starts_with("SigPnd:") || line.starts_with("ShdPnd:") || line.starts_with("SigBlk:"))
      waiting |= ((std::stoull(line.substr(7), nullptr, 16) >> (sig - 1)) & 1) != 0;
  return !waiting;
}

std::string recorded_run(const std::string& commands) {
  return "stty -a > before.txt; " + commands +
         "; echo $? > status.txt; stty -a > after.txt; exec sleep 600";
}

// A single quote cannot be escaped inside single quotes, so the string is closed, an escaped quote
// added and the string reopened: it's becomes 'it'\''s'.
std::string shell_quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// A file that cannot be opened reads as "", the same as an empty one, which lets wait_for_line()
// start polling before the shell has created it.
std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string wait_for_line(const std::string& path) {
  std::string s;
  wait_until([&] {
    s = read_text(path);
    return !s.empty() && s.back() == '\n';
  });
  return s;
}

}  // namespace kvt::test
