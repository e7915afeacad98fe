// Keeps the user's terminal out of the tests' reach. Typed in a terminal,
// ctest hands every test that terminal as its controlling terminal and its
// standard input; a program a test starts would then find it (the viewer
// opens /dev/tty), draw over the test output, change its settings and wait
// for a key. A test that wants a terminal makes a pty of its own.
#pragma once

namespace kvt::test {

// Gives up the controlling terminal, where the process has one, and reads
// standard input from /dev/null where it was a terminal, so that no process
// started afterwards can reach either. The process stays in its process
// group, so Ctrl+C typed at the terminal still ends the run. Where the
// system cannot give up a terminal in place (this process leads its
// session), the rest of the run goes on in a child in a session of its
// own, which this process waits for and whose end it reports as its own.
void leave_terminal();

}  // namespace kvt::test
