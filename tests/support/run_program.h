// Runs a built program the way a user's shell would, with the input given
// as bytes, and collects what it printed and how it ended.
#pragma once

#include <string>
#include <vector>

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
  std::vector<int> closed_fds = {};  // of 0, 1, 2: those the program starts without
};

ProgramResult run_program(const ProgramRun& run);

}  // namespace kvt::test
