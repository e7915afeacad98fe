// A terminal of the test's own on a pty: it runs a program as the session
// leader of a new controlling terminal, answers the program's query as
// scripted (at once, late, never, with garbage), presses a key once the
// picture is up, and afterwards says what the terminal was left holding.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace kvt::test {

struct ScriptedTerminalRun {
  std::vector<std::string> argv;  // argv[0] is the program's path
  std::string cwd;
  std::vector<std::string> env;  // the whole environment, "NAME=value"
  std::string answer;            // sent when the query's sentinel (CSI c) is seen
  int answer_delay_ms = 0;       // after the sentinel; -1 never
  int answer_byte_ms = 0;        // where not 0, the answer trickles a byte at a time
  // More of the answer, each sent this long after the sentinel (a reply
  // split across the wait, or one that comes after the key).
  std::vector<std::pair<int, std::string>> answer_parts;
  // The answers to the queries asked again, one for each sentinel after
  // the first, sent at once.
  std::vector<std::string> later_answers;
  int resize_after_ms = -1;  // from the picture's start, the window becomes resized_cols x rows
  int resized_cols = 0, resized_rows = 0;
  // From the picture's start, Ctrl+S, as the user types it; Ctrl+Q once
  // the program has ended and the shell's prompt (where given) waits.
  int stop_output_after_ms = -1;
  std::string shell_prompt;
  int signal_after_ms = -1;  // from the picture's start, signal_sent
  int signal_sent = 0;
  bool hangup_ignored = false;     // started with SIGHUP ignored, as nohup starts it
  bool background = false;         // outside the terminal's foreground process group
  std::string key = "x";           // typed once the picture is up
  int key_delay_ms = 200;          // after the picture appeared
  bool stdin_is_terminal = false;  // else standard input is a pipe holding stdin_bytes
  std::string stdin_bytes;
  int stdin_held_ms = 0;  // the pipe stays open, empty, this long before stdin_bytes and its end
  int signal_while_asked = 0;  // sent 300 ms after the query, if not 0
  int cols = 80, rows = 24;
  int xpixel = 0, ypixel = 0;  // the window's size in pixels as TIOCGWINSZ tells it
};

struct ScriptedTerminalResult {
  std::string output;  // everything the program wrote to the terminal
  std::string err;     // its standard error
  int exit_status = -1;
  int signal = 0;
  bool timed_out = false;      // killed after ten seconds (longer on a slow machine)
  int ms_to_picture = -1;      // from start until the picture began (its cursor hidden)
  double picture_at_ms = -1;   // the same to the microsecond, for benchmarks
  int ms_to_exit = -1;         // from start until the program ended
  int ms_to_answer = -1;       // from start until the answer was sent
  int ms_to_key = -1;          // from start until the key was typed
  int ms_to_stdin_end = -1;    // from start until the standard input pipe ended; -1 never
  int ms_to_signal = -1;       // from start until signal_sent was sent
  int queries = 0;             // sentinels the program sent
  std::string left_for_shell;  // input the terminal still held for the next reader
  bool settings_restored = false;
  bool key_sent = false;
};

ScriptedTerminalResult run_in_scripted_terminal(const ScriptedTerminalRun& run);

// What the terminal showed while the picture was up: the output from the
// alternate screen's start to the way out; empty where there is no such
// part.
std::string picture_part(const std::string& output);

}  // namespace kvt::test
