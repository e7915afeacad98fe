// Runs a program in a terminal of the test's own (tests/support's scripted
// terminal: a pty that answers the program's query as told and presses a
// key once the picture is up) and prints everything the program wrote to
// it. The cross check compares these bytes between the machine's own build
// and a build for another architecture.
//   kvt_terminal_capture [-s COLSxROWS] [-p WIDTHxHEIGHT] [-a ANSWER] [-d MS]
//                        [-e NAME=VALUE]... PROGRAM [ARG...]
// -s is the size in cells (80x24), -p in pixels (none), -a the bytes sent
// once the query's end is seen (none), -d how many milliseconds after it
// (0), -e one variable of the program's whole environment. The status is the program's; 3 when it
// timed out, died of a signal or left the terminal's settings changed, 2 for a usage error.
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "support/scripted_terminal.h"

namespace {

bool parse_size(const std::string& text, int& a, int& b) {
  return std::sscanf(text.c_str(), "%dx%d", &a, &b) == 2 && a > 0 && b > 0;
}

}  // namespace

int main(int argc, char** argv) {
  kvt::test::ScriptedTerminalRun run;
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) != nullptr) run.cwd = cwd;
  int i = 1;
  for (; i + 1 < argc && argv[i][0] == '-'; i += 2) {
    const std::string option = argv[i], value = argv[i + 1];
    bool ok = true;
    if (option == "-s") {
      ok = parse_size(value, run.cols, run.rows);
    } else if (option == "-p") {
      ok = parse_size(value, run.xpixel, run.ypixel);
    } else if (option == "-a") {
      run.answer = value;
    } else if (option == "-d") {
      ok = std::sscanf(value.c_str(), "%d", &run.answer_delay_ms) == 1 && run.answer_delay_ms >= 0;
    } else if (option == "-e") {
      run.env.push_back(value);
    } else {
      ok = false;
    }
    if (!ok) {
      std::cerr << "kvt_terminal_capture: bad option " << option << " " << value << "\n";
      return 2;
    }
  }
  if (i >= argc) {
    std::cerr << "usage: kvt_terminal_capture [-s COLSxROWS] [-p WxH] [-a ANSWER] [-d MS] [-e "
                 "NAME=VALUE]..."
                 " PROGRAM [ARG...]\n";
    return 2;
  }
  run.argv.assign(argv + i, argv + argc);
  if (run.answer.empty()) run.answer_delay_ms = -1;
  const kvt::test::ScriptedTerminalResult r = kvt::test::run_in_scripted_terminal(run);
  std::cout << r.output << std::flush;
  std::cerr << r.err;
  if (r.timed_out || r.signal != 0 || !r.settings_restored) {
    std::cerr << "kvt_terminal_capture: " << run.argv[0]
              << (r.timed_out     ? " timed out"
                  : r.signal != 0 ? " died of a signal"
                                  : " left the terminal changed")
              << "\n";
    return 3;
  }
  return r.exit_status;
}
