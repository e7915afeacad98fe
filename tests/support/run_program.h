// Runs a built program the way a user's shell would, with the input given
// as bytes, and collects what it printed and how it ended. The program has
// no controlling terminal (a session of its own), so it never reaches the
// user's. A program silent for ten seconds on an idle machine (longer on a
// slow one: machine_speed.h) is killed, and err says so.
#pragma once

#include <sys/types.h>

#include <csignal>
#include <string>
#include <vector>

#include "system/platform.h"

namespace kvt::test {

struct ProgramResult {
  std::string out;
  std::string err;
  int exit_status = -1;  // when it exited
  int signal = 0;        // when a signal ended it
};

struct ProgramRun {
  std::vector<std::string> argv;  // argv[0] is the program's path
  std::string cwd;
  std::string input;                 // fed to standard input, which then ends
  bool run_as_nobody = false;        // drop root, so file permissions apply
  int signal_after_output = 0;       // send this signal once output has appeared
  long address_space_limit = 0;      // bytes of address space the program may use, 0 for any
  long file_size_limit = 0;          // bytes a file it writes may hold, 0 for any
  std::vector<int> closed_fds = {};  // of 0, 1, 2: those the program starts without
  // Where root starts it: as the user uid with groups (the first its own
  // group), unless uid is 0.
  uid_t uid = 0;
  std::vector<gid_t> groups = {};
};

ProgramResult run_program(const ProgramRun& run);

// strings as an exec call takes them: pointers into them, then a null. The
// strings must outlive the call.
std::vector<char*> exec_strings(std::vector<std::string>& strings);

// The status a shell reports for a tool that sig ended, as a line: 128 +
// sig, but 1 under AddressSanitizer for the faults it keeps for itself
// (the tool's handler hands them on to it, and it reports and exits).
// Inline, so that it sees how the test that calls it was built.
inline std::string status_line_after(int sig) {
#ifdef KVT_SANITIZED
  if (sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE) return "1\n";
#endif
  return std::to_string(128 + sig) + "\n";
}

// The signals that end a process only where the system has them, each
// where this build takes it for one (a portable build does not): SIGSTKFLT,
// SIGPWR, the first and the last real-time signal. Inline, so that it sees
// the build of the test that calls it.
inline std::vector<int> signals_some_systems_lack() {
  std::vector<int> signals;
#if KVT_HAVE_SIGSTKFLT
  signals.push_back(SIGSTKFLT);
#endif
#if KVT_HAVE_SIGPWR
  signals.push_back(SIGPWR);
#endif
#if KVT_HAVE_SIGRTMIN
  signals.push_back(SIGRTMIN);
  signals.push_back(SIGRTMAX);
#endif
  return signals;
}

// Ends a process that leads a process group, and its group: SIGTERM (and
// SIGCONT, for a stopped one), then SIGKILL if the leader is still there
// after a second. Reaps the leader.
void end_process_group(int pid);

// A program left running while the test does something beside it: its
// input stays open until finish.
class StartedProgram {
 public:
  explicit StartedProgram(const ProgramRun& run);  // run.input is not used
  ~StartedProgram();
  StartedProgram(const StartedProgram&) = delete;
  StartedProgram& operator=(const StartedProgram&) = delete;

  // Waits until the output holds text; false when the program ended first
  // or was silent for ten seconds on an idle machine (longer on a slow one),
  // with the reason in finish()'s err.
  bool wait_for_output(const std::string& text);
  // Whether the program ends within ms milliseconds on an idle machine
  // (longer on a slow one), looked at every 10 ms.
  bool ends_within(int ms);
  // Sends input, ends it, and waits for the program to end.
  ProgramResult finish(const std::string& input);

 private:
  int pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  int err_ = -1;
  bool ended_ = false;  // reaped by ends_within
  ProgramResult result_;
};

}  // namespace kvt::test
