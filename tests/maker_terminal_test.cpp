// The built maker in a real terminal, answered with real arrow keys.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "support/required_tools.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/tmux_session.h"

namespace kvt {
namespace {

using test::TempDir;
using test::TmuxSession;

class MakerInTerminal : public testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxSession::available()) KVT_CANNOT_RUN("tmux is not installed");
    test::write_bytes(dir / "Font.fnt", raw);
  }

  // Runs `run` (by default the maker on the font) between two snapshots of
  // the terminal's settings. The shell outlives a Ctrl+C or Ctrl+\\ of the
  // maker's to write down how it ended.
  void start(const std::string& run = std::string(KVTGEN_PATH) + " font") {
    std::string cmd = "trap true INT QUIT; " + test::recorded_run(run);
    t = std::make_unique<TmuxSession>(80, 24, cmd, dir.path().string());
  }

  bool shows(const std::string& text) { return t->shows(text); }
  std::string status() { return test::wait_for_line(dir / "status.txt"); }
  void expect_settings_restored() {
    EXPECT_EQ(test::wait_for_line(dir / "after.txt"), test::read_text(dir / "before.txt"));
  }

  TempDir dir;
  std::vector<std::uint8_t> raw = test::counting_bytes(2000, 9);
  std::unique_ptr<TmuxSession> t;
};

TEST_F(MakerInTerminal, ArrowKeysAndEnterMakeTheFont) {
  start();
  ASSERT_TRUE(shows("Width: 0008"));
  t->send_keys("Enter");
  ASSERT_TRUE(shows("Height: 0008"));
  t->send_keys("Up Right Enter");  // 10
  ASSERT_TRUE(shows("Number of characters: 0095"));
  t->send_keys("Down Left Down Enter");  // 92
  ASSERT_TRUE(shows("Starting character: 0032"));
  t->send_keys("Left Enter");  // 31
  EXPECT_EQ(status(), "0\n");
  expect_settings_restored();

  std::vector<std::uint8_t> expected = {0x4B, 0x56, 0x54, 0x00, 8, 10, 92, 31,
                                        0,    0,    0,    0,    0, 0,  0,  0};
  expected.insert(expected.end(), raw.begin(), raw.begin() + 920);
  EXPECT_EQ(test::read_bytes(dir / "Font.fnt"), expected);
  // No key was echoed: the console holds the prompts and numbers alone.
  std::string text = t->capture_text();
  EXPECT_NE(
      text.find("Width: 0008\nHeight: 0010\nNumber of characters: 0092\nStarting character: 0031"),
      std::string::npos)
      << text;
  EXPECT_EQ(test::list_folder(dir.path().string()),
            (std::vector<std::string>{"Font.fnt", "after.txt", "before.txt", "status.txt"}));
}

TEST_F(MakerInTerminal, CtrlCMidPromptLeavesFontAndTerminal) {
  start();
  ASSERT_TRUE(shows("Width: 0008"));
  t->send_keys("Up Enter");
  ASSERT_TRUE(shows("Height: 0008"));
  t->send_keys("C-c");
  EXPECT_EQ(status(), "130\n");
  expect_settings_restored();
  EXPECT_EQ(test::read_bytes(dir / "Font.fnt"), raw);
}

TEST_F(MakerInTerminal, OutputPipeClosingInRawModeLeavesFontAndTerminal) {
  // head takes the first prompt and three bytes more, then goes: the
  // maker's next write gets SIGPIPE while the keys are in raw mode.
  start("{ " + std::string(KVTGEN_PATH) + " font; echo $? > made.txt; } | head -c 20 > head.txt");
  ASSERT_TRUE(test::wait_until([&] { return t->keys_raw(); }));
  t->send_keys("Enter");
  // head writes what it took as it ends.
  ASSERT_TRUE(test::wait_until([&] { return test::read_text(dir / "head.txt").size() == 20; }));
  t->send_keys("Enter");
  EXPECT_EQ(test::wait_for_line(dir / "made.txt"), std::to_string(128 + SIGPIPE) + "\n");
  EXPECT_EQ(status(), "0\n");  // head's
  expect_settings_restored();
  EXPECT_EQ(test::read_bytes(dir / "Font.fnt"), raw);
}

// Every signal whose default ends the process, and the faults, sent to
// the maker mid-prompt, a value changed and accepted: one maker after
// another in one terminal, the next started once the test has looked.
TEST_F(MakerInTerminal, EverySignalThatEndsTheMakerLeavesFontAndTerminal) {
  std::vector<int> signals = {SIGINT,  SIGQUIT, SIGTERM,   SIGHUP,  SIGPIPE, SIGALRM, SIGUSR1,
                              SIGUSR2, SIGPROF, SIGVTALRM, SIGXCPU, SIGXFSZ, SIGIO,   SIGSYS,
                              SIGTRAP, SIGSEGV, SIGBUS,    SIGFPE,  SIGILL,  SIGABRT};
  const std::vector<int> more = test::signals_some_systems_lack();
  signals.insert(signals.end(), more.begin(), more.end());
  const int count = static_cast<int>(std::size(signals));
  std::string cmd = "ulimit -c 0; i=0; while [ $i -lt " + std::to_string(count) +
                    " ]; do while [ ! -e go$i ]; do sleep 0.02; done; stty -a > before$i.txt; "
                    "printf 'round %s' $i; " +
                    std::string(KVTGEN_PATH) +
                    " font; echo $? > status$i.txt; stty -a > after$i.txt; i=$((i + 1)); done; "
                    "exec sleep 600";
  t = std::make_unique<TmuxSession>(80, 24, cmd, dir.path().string());
  for (int i = 0; i < count; ++i) {
    const int sig = signals[i];
    SCOPED_TRACE(strsignal(sig));
    const std::string n = std::to_string(i);
    test::write_bytes(dir / ("go" + n), {});  // the next maker may start
    ASSERT_TRUE(shows("round " + n + "\nWidth: 0008")) << t->capture_text();
    ASSERT_TRUE(test::wait_until([&] { return t->keys_raw(); }));
    t->send_keys("Up Enter");
    ASSERT_TRUE(shows("round " + n + "\nWidth: 0009\nHeight: 0008"));
    int maker = test::child_of(t->pane_pid());
    ASSERT_GT(maker, 0);
    kill(maker, sig);
    EXPECT_EQ(test::wait_for_line(dir / ("status" + n + ".txt")), test::status_line_after(sig));
    EXPECT_EQ(test::wait_for_line(dir / ("after" + n + ".txt")),
              test::read_text(dir / ("before" + n + ".txt")));
    EXPECT_EQ(test::read_bytes(dir / "Font.fnt"), raw);
    for (const std::string& name : test::list_folder(dir.path().string()))
      EXPECT_TRUE(name == "Font.fnt" || name.starts_with("go") || name.starts_with("before") ||
                  name.starts_with("after") || name.starts_with("status"))
          << "left behind: " << name;
    if (HasFailure()) return;  // the next makers would start in a broken terminal
  }
}

// Where no shell has job control (the pane's sh), the stop is dropped: the
// prompt line stays and the keys go on working.
TEST_F(MakerInTerminal, AStopTheKernelDropsLeavesThePromptAndTheKeys) {
  start();
  ASSERT_TRUE(shows("Width: 0008"));
  t->send_keys("Enter");
  ASSERT_TRUE(shows("Height: 0008"));
  int maker = test::child_of(t->pane_pid());
  ASSERT_GT(maker, 0);
  kill(maker, SIGTSTP);
  // The handler has run to its end and left the key mode on.
  EXPECT_TRUE(
      test::wait_until([&] { return test::signal_handled(maker, SIGTSTP) && t->keys_raw(); }));
  t->send_keys("Up Enter Enter Enter");
  EXPECT_EQ(status(), "0\n");
  expect_settings_restored();
  EXPECT_TRUE(shows("Height: 0009\nNumber of characters: 0095\nStarting character: 0032"));
  EXPECT_EQ(test::read_bytes(dir / "Font.fnt")[5], 9);
}

// dash, not bash: bash puts back its own settings when a job stops, which
// would hide a maker that left its key mode on.
TEST_F(MakerInTerminal, CtrlZGivesTheTerminalBackAndFgRedrawsThePromptLine) {
  t = std::make_unique<TmuxSession>(80, 24, "PS1='$ ' exec sh -i", dir.path().string());
  ASSERT_TRUE(shows("$"));
  const std::string before = t->settings();
  t->send_keys("'" + std::string(KVTGEN_PATH) + " font' Enter");
  ASSERT_TRUE(shows("Width: 0008"));
  t->send_keys("Enter Up");
  ASSERT_TRUE(shows("Height: 0009"));
  t->send_keys("C-z");
  ASSERT_TRUE(shows("Stopped"));
  EXPECT_EQ(t->settings(), before);  // as the stopped maker left it
  t->send_keys("fg Enter");
  // The shell's lines stand above; the prompt line is back below them
  // with the cursor on the value's first digit, before any key.
  std::string line;
  auto line_at_cursor = [&] {
    std::string text = t->capture_text();
    int y = std::stoi(t->format("#{cursor_y}"));
    std::size_t pos = 0;
    for (int i = 0; i < y && pos != std::string::npos; ++i) pos = text.find('\n', pos) + 1;
    line = text.substr(pos, text.find('\n', pos) - pos);
    return line == "Height: 0009" && t->format("#{cursor_x}") == "8";
  };
  EXPECT_TRUE(test::wait_until(line_at_cursor)) << line << "\n" << t->capture_text();
  t->send_keys("Up Enter");
  EXPECT_TRUE(shows("Height: 0010\nNumber of characters: 0095"));
}

}  // namespace
}  // namespace kvt
