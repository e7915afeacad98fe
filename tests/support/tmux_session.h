// A detached tmux server of the test's own, running one command in one
// pane, so a test can type into a real terminal and read what it shows.
#pragma once

#include <functional>
#include <string>

namespace kvt::test {

class TmuxSession {
 public:
  // Starts `command` (run by sh) in a cols x rows pane with working folder cwd.
  TmuxSession(int cols, int rows, const std::string& command, const std::string& cwd);
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  static bool available();

  // The pane as text with colours and trailing spaces kept.
  std::string capture_with_colours() const;
  std::string capture_text() const;
  // Waits until the pane's text holds text; returns whether it came.
  bool shows(const std::string& text) const;
  // A tmux format such as "#{alternate_on}" evaluated for the pane.
  std::string format(const std::string& fmt) const;
  void send_keys(const std::string& keys) const;  // tmux key names, space-separated
  void resize(int cols, int rows) const;
  int pane_pid() const;
  // `stty -a` of the pane's terminal, read from outside it.
  std::string settings() const;
  // Whether the pane's terminal reads keys one by one (a tool's key mode).
  bool keys_raw() const;

 private:
  std::string tmux(const std::string& args) const;
  std::string socket_;
};

// A shell command for a pane: runs commands between two snapshots of the
// terminal's settings (before.txt, after.txt in the working folder), writes
// the exit status of the last of them to status.txt, and keeps the pane open.
std::string recorded_run(const std::string& commands);

// Polls until done() holds or about ten seconds pass (on an idle machine:
// longer on a slow one, machine_speed.h); returns done(), and where false
// says on standard error how long it waited.
bool wait_until(const std::function<bool()>& done);

// The pid of the first child process of parent, or -1.
int child_of(int parent);

// Whether the process is stopped (by SIGTSTP, SIGSTOP...).
bool is_stopped(int pid);

// Whether the process's handler of sig has run to its end: sig is neither
// pending nor blocked (as it is while its handler runs).
bool signal_handled(int pid, int sig);

std::string read_text(const std::string& path);

// s quoted for sh.
std::string shell_quote(const std::string& s);

// The file's text once a shell has written it whole (it ends in a line
// break), or whatever it holds after about ten seconds.
std::string wait_for_line(const std::string& path);

}  // namespace kvt::test
