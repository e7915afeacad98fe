// The built viewer in a real terminal: what the pane shows, decoded back
// into pixels, must be the screen the in-memory run draws, and the terminal
// must come back as it was however the viewer ends.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>

#include "support/fonts.h"
#include "support/scripted_machine.h"
#include "support/temp_dir.h"
#include "support/terminal_grid.h"
#include "support/tmux_session.h"
#include "terminal_frame.h"
#include "viewer_run.h"

namespace kvt {
namespace {

using test::TempDir;
using test::TmuxSession;

class ViewerInTerminal : public testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
    font = test::make_font(8, 8, 95, 32,
                           [](unsigned i) { return static_cast<std::uint8_t>(i * 37 + 1); });
    test::write_bytes(dir / "font.kvt", font);
    ScriptedMachine m(dir.path().string());
    m.tail = "font";
    ASSERT_EQ(run_viewer(m), 0);
    expected = m.screen_at_key;
  }

  // Runs the viewer between two snapshots of the terminal's settings. The
  // shell outlives a Ctrl+C or Ctrl+\\ of the viewer's to write them down,
  // and no core file is written.
  std::unique_ptr<TmuxSession> start(int cols, int rows) {
    std::string cmd = "trap true INT QUIT; ulimit -c 0; stty -a > before.txt; " +
                      std::string(KVTVIEW_PATH) +
                      " font; echo $? > status.txt; stty -a > after.txt; exec sleep 600";
    return std::make_unique<TmuxSession>(cols, rows, cmd, dir.path().string());
  }

  void expect_expected_screen_from(const std::string& kvt_file) {
    ScriptedMachine m(dir.path().string());
    m.tail = kvt_file;
    ASSERT_EQ(run_viewer(m), 0);
    expected = m.screen_at_key;
  }

  // Waits until the pane shows the screen in the pattern its size calls for.
  std::vector<std::string> shown_differences(const TmuxSession& t, int cols, int rows) {
    CellPattern p = choose_pattern(expected, cols, rows);
    std::vector<std::string> diffs;
    test::wait_until([&] {
      diffs =
          test::compare_with_screen(test::play(t.capture_with_colours(), cols, rows), p, expected);
      return diffs.empty();
    });
    return diffs;
  }

  std::string status(const std::string& file = "status.txt") {
    return test::wait_for_line(dir / file);
  }

  void expect_terminal_as_before(const TmuxSession& t, const std::string& after = "after.txt",
                                 const std::string& before = "before.txt") {
    // The first line names the window size, which the test may have changed.
    auto settings = [](const std::string& s) { return s.substr(s.find('\n') + 1); };
    EXPECT_EQ(settings(test::wait_for_line(dir / after)), settings(test::read_text(dir / before)));
    EXPECT_EQ(t.format("#{alternate_on} #{cursor_flag}"), "0 1");
    std::string main_screen = t.capture_text();
    EXPECT_EQ(main_screen.find("\u2580"), std::string::npos) << main_screen;
    EXPECT_EQ(main_screen.find("\u2588"), std::string::npos) << main_screen;
  }

  TempDir dir;
  std::vector<std::uint8_t> font;
  Screen expected;
};

TEST_F(ViewerInTerminal, ShowsTheChartExactlyAndRedrawsForANewSize) {
  // 100x50 takes the chart in half blocks; 60x30 only in braille.
  ASSERT_EQ(choose_pattern(expected, 100, 50), CellPattern::half_blocks);
  ASSERT_EQ(choose_pattern(expected, 60, 30), CellPattern::braille);
  auto t = start(100, 50);
  EXPECT_EQ(shown_differences(*t, 100, 50), std::vector<std::string>{});
  EXPECT_EQ(t->format("#{alternate_on} #{cursor_flag}"), "1 0");

  t->resize(60, 30);
  EXPECT_EQ(shown_differences(*t, 60, 30), std::vector<std::string>{});

  t->send_keys("x");
  EXPECT_EQ(status(), "0\n");
  expect_terminal_as_before(*t);
}

TEST_F(ViewerInTerminal, TerminalComesBackAfterSigterm) {
  auto t = start(100, 50);
  ASSERT_EQ(shown_differences(*t, 100, 50), std::vector<std::string>{});
  int viewer = test::child_of(t->pane_pid());
  ASSERT_GT(viewer, 0);
  kill(viewer, SIGTERM);
  EXPECT_EQ(status(), "143\n");  // died of the signal, as the shell sees it
  expect_terminal_as_before(*t);
}

TEST_F(ViewerInTerminal, CtrlBackslashGivesTheTerminalBack) {
  auto t = start(100, 50);
  ASSERT_EQ(shown_differences(*t, 100, 50), std::vector<std::string>{});
  t->send_keys("'C-\\'");  // SIGQUIT, which the key mode leaves to the terminal
  EXPECT_EQ(status(), std::to_string(128 + SIGQUIT) + "\n");
  expect_terminal_as_before(*t);
}

// Every signal whose default ends the process, and the faults, which can
// only take async-signal-safe steps: one viewer after another in one
// terminal, each ended by its signal once its picture is up, the next one
// started once the test has looked at the terminal.
TEST_F(ViewerInTerminal, EverySignalThatEndsTheViewerGivesTheTerminalBack) {
  const int signals[] = {SIGHUP,    SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGPROF,
                         SIGVTALRM, SIGXCPU, SIGXFSZ, SIGIO,   SIGSYS,  SIGTRAP,
                         SIGRTMIN,  SIGSEGV, SIGBUS,  SIGFPE,  SIGILL,  SIGABRT};
  const int count = static_cast<int>(std::size(signals));
  std::string cmd = "ulimit -c 0; i=0; while [ $i -lt " + std::to_string(count) +
                    " ]; do while [ ! -e go$i ]; do sleep 0.02; done; stty -a > before$i.txt; " +
                    KVTVIEW_PATH +
                    " font; echo $? > status$i.txt; stty -a > after$i.txt; i=$((i + 1)); done; "
                    "exec sleep 600";
  TmuxSession t(100, 50, cmd, dir.path().string());
  for (int i = 0; i < count; ++i) {
    const int sig = signals[i];
    SCOPED_TRACE(strsignal(sig));
    const std::string n = std::to_string(i);
    test::write_bytes(dir / ("go" + n), {});  // the next viewer may start
    ASSERT_EQ(shown_differences(t, 100, 50), std::vector<std::string>{});
    int viewer = test::child_of(t.pane_pid());
    ASSERT_GT(viewer, 0);
    kill(viewer, sig);
    std::string expected = std::to_string(128 + sig) + "\n";
#ifdef KVT_SANITIZED
    // AddressSanitizer keeps these for itself: ours hands them on to its
    // handler, which reports and exits with 1.
    if (sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE) expected = "1\n";
#endif
    EXPECT_EQ(status("status" + n + ".txt"), expected);
    expect_terminal_as_before(t, "after" + n + ".txt", "before" + n + ".txt");
    if (HasFailure()) return;  // the next viewers would start in a broken terminal
  }
}

TEST_F(ViewerInTerminal, SuspendGivesTheTerminalBackAndContinueRedraws) {
  auto t = start(100, 50);
  ASSERT_EQ(shown_differences(*t, 100, 50), std::vector<std::string>{});
  int viewer = test::child_of(t->pane_pid());
  ASSERT_GT(viewer, 0);
  kill(viewer, SIGTSTP);
  EXPECT_TRUE(
      test::wait_until([&] { return t->format("#{alternate_on} #{cursor_flag}") == "0 1"; }));
  kill(viewer, SIGCONT);
  EXPECT_TRUE(test::wait_until([&] { return t->format("#{alternate_on}") == "1"; }));
  EXPECT_EQ(shown_differences(*t, 100, 50), std::vector<std::string>{});
  t->send_keys("Enter");
  EXPECT_EQ(status(), "0\n");
  expect_terminal_as_before(*t);
}

// The way the README uses the tools: the sample font made into a KVT font
// with real arrow keys, then shown.
TEST_F(ViewerInTerminal, MakerThenViewerOnTheSampleFont) {
  auto raw = test::read_bytes(SAMPLE_FONT_PATH);
  ASSERT_EQ(raw.size(), 760u);
  test::write_bytes(dir / "sample.fnt", raw);
  std::string cmd = "stty -a > before.txt; " + std::string(KVTGEN_PATH) +
                    " sample; echo $? > made.txt; " + KVTVIEW_PATH +
                    " sample.fnt; echo $? > status.txt; stty -a > after.txt; exec sleep 600";
  TmuxSession t(100, 50, cmd, dir.path().string());
  auto shows = [&](const char* text) { return t.shows(text); };
  ASSERT_TRUE(shows("Width: 0008"));
  t.send_keys("Enter");
  ASSERT_TRUE(shows("Height: 0008"));
  t.send_keys("Enter");
  ASSERT_TRUE(shows("Number of characters: 0095"));
  t.send_keys("Down Down Left Down Left Enter");  // 90: z { | } ~ drop out of the chart
  ASSERT_TRUE(shows("Starting character: 0032"));
  t.send_keys("Enter");
  EXPECT_EQ(status("made.txt"), "0\n");

  auto made = test::read_bytes(dir / "sample.fnt");
  ASSERT_EQ(made.size(), 16u + 720u);
  EXPECT_EQ(made[6], 90);
  expect_expected_screen_from("sample.fnt");
  EXPECT_EQ(shown_differences(t, 100, 50), std::vector<std::string>{});
  t.send_keys("q");
  EXPECT_EQ(status(), "0\n");
  expect_terminal_as_before(t);
}

}  // namespace
}  // namespace kvt
