// Terminals without an alternate screen (Emacs's term and ansi-term, mosh):
// the user's lines are scrolled up out of the picture's way rather than
// erased, the picture stays after the key with the prompt below it, and
// Emacs's term, which answers nothing, is not asked, so its picture comes
// at once.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <sstream>

#include "display/terminal/cell_frame.h"
#include "support/fonts.h"
#include "support/required_tools.h"
#include "support/run_program.h"
#include "support/scripted_machine.h"
#include "support/scripted_terminal.h"
#include "support/temp_dir.h"
#include "support/terminal_grid.h"
#include "support/tmux_session.h"
#include "viewer_run.h"

namespace kvt {
namespace {

class WithoutAlternateScreen : public testing::Test {
 protected:
  void SetUp() override {
    test::write_bytes(dir / "font.kvt", test::make_font(8, 8, 95, 32));
    ScriptedMachine m(dir.path().string());
    m.tail = "font";
    ASSERT_EQ(run_viewer(m), 0);
    expected = m.screen_at_key;
  }

  test::TempDir dir;
  Screen expected;
};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line.substr(0, line.find_last_not_of(' ') + 1));
  return lines;
}

// A tmux window told it has no alternate screen stands in for the
// terminal: its history keeps what scrolls off the top, as Emacs's buffer
// does. Emacs's term is known by its TERM, or by INSIDE_EMACS where TERM
// was changed.
TEST_F(WithoutAlternateScreen, EmacsTermKeepsTheUsersLinesAboveThePictureAndThePictureStays) {
  if (!test::TmuxSession::available()) KVT_CANNOT_RUN("tmux is not installed");
  constexpr int cols = 100, rows = 50;
  for (const char* env : {"TERM=eterm-color", "TERM=xterm INSIDE_EMACS=28.2,term:0.96"}) {
    SCOPED_TRACE(env);
    std::filesystem::remove(dir / "status.txt");
    std::filesystem::remove(dir / "history.txt");
    const std::string cmd = std::string("tmux set-option -w alternate-screen off; ") +
                            "printf 'line one\\nline two\\n'; env -u TMUX " + env +
                            " LANG=C.UTF-8 " + KVTVIEW_PATH +
                            " font; echo $? > status.txt; "
                            "tmux capture-pane -p -S - > history.txt; exec sleep 600";
    test::TmuxSession t(cols, rows, cmd, dir.path().string());
    // The picture, in the 16 colours eterm has.
    const CellPattern pattern = choose_pattern(expected, cols, rows);
    std::vector<std::string> diffs;
    test::wait_until([&] {
      diffs = test::compare_with_screen(test::play(t.capture_with_colours(), cols, rows), pattern,
                                        expected, ColourDepth::standard16);
      return diffs.empty();
    });
    EXPECT_EQ(diffs, std::vector<std::string>{});
    // The cursor, which Emacs shows even hidden, rests on the last line,
    // not over the chart.
    EXPECT_EQ(t.format("#{cursor_x} #{cursor_y}"), "0 " + std::to_string(rows - 1));
    t.send_keys("x");
    EXPECT_EQ(test::wait_for_line(dir / "status.txt"), "0\n");
    const std::vector<std::string> history = lines_of(test::wait_for_line(dir / "history.txt"));
    // The user's lines first, then the picture's, not erased.
    ASSERT_GE(history.size(), 3u);
    EXPECT_EQ(history[0], "line one");
    EXPECT_EQ(history[1], "line two");
    long blocks = 0;
    for (const std::string& line : lines_of(t.capture_text()))
      blocks += line.find("\u2580") != std::string::npos ||
                line.find("\u2584") != std::string::npos ||
                line.find("\u2588") != std::string::npos;
    EXPECT_GT(blocks, 20) << t.capture_text();
    // The prompt on the last line, below the picture.
    EXPECT_EQ(t.format("#{cursor_y}"), std::to_string(rows - 1));
  }
}

// Emacs itself, its term running sh in a tmux pane: the picture comes (at
// once: Emacs is not asked), and after the key the term's buffer holds the
// user's lines, then the picture, then the prompt.
TEST_F(WithoutAlternateScreen, EmacsKeepsTheUsersLinesInItsBuffer) {
  if (!test::TmuxSession::available()) KVT_CANNOT_RUN("tmux is not installed");
  ASSERT_TRUE(std::filesystem::exists("/usr/bin/emacs"))
      << "Emacs is not installed (tools/install-deps.sh test installs emacs-nox)";
  // The term's buffer is written to buffer.txt whenever the file dump appears.
  const std::string setup =
      "(setq inhibit-startup-screen t)\n"
      "(term \"/bin/sh\")\n"
      "(run-at-time 0.1 0.1 (lambda () (when (file-exists-p \"dump\") (delete-file \"dump\")\n"
      "  (with-current-buffer \"*terminal*\"\n"
      "    (write-region (point-min) (point-max) \"buffer.txt\")))))\n";
  test::write_bytes(dir / "setup.el", {setup.begin(), setup.end()});
  test::TmuxSession t(100, 50, "LANG=C.UTF-8 emacs -nw -Q -l setup.el", dir.path().string());
  ASSERT_TRUE(t.shows("*terminal*")) << t.capture_text();
  t.send_keys("-l " + test::shell_quote("printf 'line one\\nline two\\n'; " +
                                        std::string(KVTVIEW_PATH) + " font; echo status $?"));
  t.send_keys("Enter");
  const auto block_lines = [](const std::vector<std::string>& lines) {
    long n = 0;
    for (const std::string& line : lines)
      n += line.find("\u2580") != std::string::npos || line.find("\u2584") != std::string::npos ||
           line.find("\u2588") != std::string::npos;
    return n;
  };
  ASSERT_TRUE(test::wait_until([&] { return block_lines(lines_of(t.capture_text())) > 20; }))
      << t.capture_text();
  t.send_keys("x");
  ASSERT_TRUE(t.shows("status 0")) << t.capture_text();
  test::write_bytes(dir / "dump", {});
  std::string written;
  test::wait_until([&] {
    written = test::read_text(dir / "buffer.txt");
    return written.find("status 0") != std::string::npos;
  });
  const std::vector<std::string> buffer = lines_of(written);
  const auto at = [&](const std::string& text) {
    return std::find(buffer.begin(), buffer.end(), text) - buffer.begin();
  };
  const long one = at("line one"), two = at("line two"), status = at("status 0");
  ASSERT_LT(status, static_cast<long>(buffer.size())) << written;
  EXPECT_EQ(two, one + 1);
  // The picture between the user's lines and the prompt, none of it erased.
  EXPECT_GT(block_lines({buffer.begin() + two, buffer.begin() + status}), 20) << written;
}

// A real mosh, its server and client on this machine, the client in a tmux
// pane: the viewer knows mosh by its answer, and after the key the picture
// is still in mosh's window, the prompt on the line below it.
TEST_F(WithoutAlternateScreen, MoshKeepsThePictureWithThePromptBelowIt) {
  if (!test::TmuxSession::available()) KVT_CANNOT_RUN("tmux is not installed");
  ASSERT_TRUE(std::filesystem::exists("/usr/bin/mosh-server"))
      << "mosh is not installed (tools/install-deps.sh test installs it)";
  constexpr int cols = 100, rows = 50;
  const std::string script = dir / "run.sh";
  const std::string text = "cd '" + dir.path().string() + "' && printf 'line one\\nline two\\n'; " +
                           KVTVIEW_PATH + " font; echo $? > status.txt; exec sleep 600\n";
  test::write_bytes(script, {text.begin(), text.end()});
  test::ProgramRun server;
  server.argv = {"/usr/bin/env", "LANG=C.UTF-8", "/usr/bin/mosh-server",
                 "new",          "-i",           "127.0.0.1",
                 "--",           "/bin/sh",      script};
  const test::ProgramResult started = test::run_program(server);
  // "MOSH CONNECT port key" on its output, "pid = N" on its error.
  std::istringstream connect(started.out.substr(started.out.find("MOSH CONNECT")));
  std::string word, port, key;
  connect >> word >> word >> port >> key;
  const std::size_t pid_at = started.err.find("pid = ");
  ASSERT_FALSE(key.empty() || pid_at == std::string::npos) << started.out << started.err;
  struct Server {
    int pid;
    ~Server() { kill(pid, SIGTERM); }
  } running{std::stoi(started.err.substr(pid_at + 6))};
  test::TmuxSession t(cols, rows, "MOSH_KEY=" + key + " LANG=C.UTF-8 mosh-client 127.0.0.1 " + port,
                      dir.path().string());
  const auto block_lines = [&] {
    long n = 0;
    for (const std::string& line : lines_of(t.capture_text()))
      n += line.find("\u2580") != std::string::npos || line.find("\u2584") != std::string::npos ||
           line.find("\u2588") != std::string::npos;
    return n;
  };
  ASSERT_TRUE(test::wait_until([&] { return block_lines() > 20; })) << t.capture_text();
  t.send_keys("x");
  EXPECT_EQ(test::wait_for_line(dir / "status.txt"), "0\n");
  EXPECT_TRUE(test::wait_until([&] { return t.format("#{cursor_y}") == std::to_string(rows - 1); }))
      << t.capture_text();
  EXPECT_GT(block_lines(), 20) << t.capture_text();
}

// What the viewer sends such a terminal, on a pty of the test's own: Emacs
// is sent no query; mosh, known only by its answer, is. Both get the
// user's lines scrolled up before the picture (a line break for each row)
// and a way out that leaves the picture.
TEST_F(WithoutAlternateScreen, EmacsIsNotAskedAndMoshIsKnownByItsAnswer) {
  struct Case {
    const char* what;
    std::vector<std::string> env;
    std::string answer;
    int queries;
  };
  const Case cases[] = {
      {"Emacs's term", {"TERM=eterm-color", "LANG=C.UTF-8"}, "", 0},
      {"mosh", {"TERM=xterm-256color", "LANG=C.UTF-8"}, "\x1b[?62c", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::ScriptedTerminalRun run;
    run.argv = {KVTVIEW_PATH, "font"};
    run.cwd = dir.path().string();
    run.env = c.env;
    run.answer = c.answer;
    run.answer_delay_ms = c.answer.empty() ? -1 : 0;
    run.cols = 100;
    run.rows = 30;
    const test::ScriptedTerminalResult r = test::run_in_scripted_terminal(run);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_TRUE(r.settings_restored);
    EXPECT_EQ(r.queries, c.queries);
    const std::size_t picture = r.output.find("\x1b[?25l");
    ASSERT_NE(picture, std::string::npos);
    // The terminal's output processing makes each line break CR LF.
    std::string scroll;
    for (int i = 0; i < run.rows; ++i) scroll += "\r\n";
    EXPECT_NE(r.output.rfind(scroll, picture), std::string::npos)
        << "the user's lines were not scrolled up";
    EXPECT_TRUE(r.output.ends_with("\x1b[0m\x1b[999;1H\r\n\x1b[?25h\x1b[?1049l"))
        << r.output.substr(r.output.size() - 40);
    // Each frame leaves the cursor on the last line, and nothing is erased
    // after the last.
    const std::size_t last_frame_end = r.output.rfind("\x1b[999;1H\x1b[0m\x1b[999;1H");
    ASSERT_NE(last_frame_end, std::string::npos) << r.output.substr(r.output.size() - 60);
    EXPECT_EQ(r.output.find("\x1b[2J", last_frame_end), std::string::npos);
  }
}

}  // namespace
}  // namespace kvt
