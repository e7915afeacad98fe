// The built viewer in a real terminal: what the pane shows, decoded back
// into pixels, must be the screen the in-memory run draws, and the terminal
// must come back as it was however the viewer ends.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <vector>

#include "display/terminal/cell_frame.h"
#include "support/fonts.h"
#include "support/required_tools.h"
#include "support/run_program.h"
#include "support/scripted_machine.h"
#include "support/temp_dir.h"
#include "support/terminal_grid.h"
#include "support/tmux_session.h"
#include "viewer_run.h"

namespace kvt {
namespace {

using test::TempDir;
using test::TmuxSession;

class ViewerInTerminal : public testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxSession::available()) KVT_CANNOT_RUN("tmux is not installed");
    font = test::make_font(8, 8, 95, 32,
                           [](unsigned i) { return static_cast<std::uint8_t>(i * 37 + 1); });
    test::write_bytes(dir / "font.kvt", font);
    ScriptedMachine m(dir.path().string());
    m.tail = "font";
    ASSERT_EQ(run_viewer(m), 0);
    expected = m.screen_at_key;
  }

  // Runs the viewer between two snapshots of the terminal's settings,
  // after env (sh assignments) where given. The shell outlives a Ctrl+C or
  // Ctrl+\\ of the viewer's to write them down, and no core file is written.
  std::unique_ptr<TmuxSession> start(int cols, int rows, const std::string& env = "") {
    std::string cmd = "trap true INT QUIT; ulimit -c 0; " +
                      test::recorded_run(env + " " + KVTVIEW_PATH + " font");
    return std::make_unique<TmuxSession>(cols, rows, cmd, dir.path().string());
  }

  void expect_expected_screen_from(const std::string& kvt_file) {
    ScriptedMachine m(dir.path().string());
    m.tail = kvt_file;
    ASSERT_EQ(run_viewer(m), 0);
    expected = m.screen_at_key;
  }

  // Waits until the pane shows the screen in the pattern its size calls
  // for (or the one given), in the colours of the given depth.
  std::vector<std::string> shown_differences(const TmuxSession& t, int cols, int rows,
                                             std::optional<CellPattern> pattern = std::nullopt,
                                             ColourDepth depth = ColourDepth::direct24) {
    CellPattern p = pattern.value_or(choose_pattern(expected, cols, rows));
    std::vector<std::string> diffs;
    test::wait_until([&] {
      diffs = test::compare_with_screen(test::play(t.capture_with_colours(), cols, rows), p,
                                        expected, depth);
      return diffs.empty();
    });
    return diffs;
  }

  // No text but the picture's: no query, answer or string shown as text.
  static void expect_only_the_picture(const TmuxSession& t) {
    std::string text = t.capture_text();
    for (char c : text)
      if (c > ' ' && c < 0x7F) {
        ADD_FAILURE() << "text in the picture: " << text;
        return;
      }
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

// The keys the key mode leaves to the terminal, each ending the viewer by
// its signal.
TEST_F(ViewerInTerminal, CtrlCAndCtrlBackslashGiveTheTerminalBack) {
  struct Case {
    const char* key;
    int sig;
  };
  const Case cases[] = {{"C-c", SIGINT}, {"'C-\\'", SIGQUIT}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    auto t = start(100, 50);
    ASSERT_EQ(shown_differences(*t, 100, 50), std::vector<std::string>{});
    t->send_keys(c.key);
    EXPECT_EQ(status(), std::to_string(128 + c.sig) + "\n");
    expect_terminal_as_before(*t);
    std::filesystem::remove(dir / "status.txt");
    std::filesystem::remove(dir / "after.txt");
  }
}

// Every signal whose default ends the process, and the faults, which can
// only take async-signal-safe steps: one viewer after another in one
// terminal, each ended by its signal once its picture is up, the next one
// started once the test has looked at the terminal.
TEST_F(ViewerInTerminal, EverySignalThatEndsTheViewerGivesTheTerminalBack) {
  std::vector<int> signals = {SIGHUP,    SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGPROF,
                              SIGVTALRM, SIGXCPU, SIGXFSZ, SIGIO,   SIGSYS,  SIGTRAP,
                              SIGSEGV,   SIGBUS,  SIGFPE,  SIGILL,  SIGABRT};
  const std::vector<int> more = test::signals_some_systems_lack();
  signals.insert(signals.end(), more.begin(), more.end());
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
    EXPECT_EQ(status("status" + n + ".txt"), test::status_line_after(sig));
    expect_terminal_as_before(t, "after" + n + ".txt", "before" + n + ".txt");
    if (HasFailure()) return;  // the next viewers would start in a broken terminal
  }
}

// Ctrl+Z under a shell with job control, as a stop needs (in a process
// group with no such shell the kernel drops the stop). dash leaves the
// terminal's settings alone around a stop, so what the stopped viewer left
// is what is read from outside.
TEST_F(ViewerInTerminal, SuspendGivesTheTerminalBackAndContinueRedraws) {
  TmuxSession t(100, 50, "PS1='$ ' exec sh -i", dir.path().string());
  ASSERT_TRUE(t.shows("$"));
  const std::string before = t.settings();
  t.send_keys(test::shell_quote(std::string(KVTVIEW_PATH) + " font") + " Enter");
  ASSERT_EQ(shown_differences(t, 100, 50), std::vector<std::string>{});
  int viewer = test::child_of(t.pane_pid());
  ASSERT_GT(viewer, 0);
  t.send_keys("C-z");
  ASSERT_TRUE(test::wait_until([&] { return test::is_stopped(viewer); }));
  ASSERT_TRUE(t.shows("Stopped"));
  EXPECT_EQ(t.format("#{alternate_on} #{cursor_flag}"), "0 1");
  EXPECT_EQ(t.settings(), before);
  t.send_keys("fg Enter");
  EXPECT_TRUE(test::wait_until([&] { return t.format("#{alternate_on}") == "1"; }));
  EXPECT_EQ(shown_differences(t, 100, 50), std::vector<std::string>{});
  t.send_keys("Enter");
  ASSERT_TRUE(test::wait_until([&] { return test::child_of(t.pane_pid()) < 0; }));
  t.send_keys("'echo $? > status.txt' Enter");
  EXPECT_EQ(status(), "0\n");
  EXPECT_EQ(t.settings(), before);
  EXPECT_EQ(t.format("#{alternate_on} #{cursor_flag}"), "0 1");
}

// The same stop where no shell has job control (the pane's sh runs the
// viewer in its own process group, orphaned): the kernel drops it, and the
// viewer must not be left waiting without its picture or its key mode.
TEST_F(ViewerInTerminal, AStopTheKernelDropsLeavesThePictureAndTheKeyMode) {
  auto t = start(100, 50);
  ASSERT_EQ(shown_differences(*t, 100, 50), std::vector<std::string>{});
  int viewer = test::child_of(t->pane_pid());
  ASSERT_GT(viewer, 0);
  kill(viewer, SIGTSTP);
  // The handler has run to its end and left the key mode on.
  EXPECT_TRUE(
      test::wait_until([&] { return test::signal_handled(viewer, SIGTSTP) && t->keys_raw(); }));
  EXPECT_EQ(t->format("#{alternate_on}"), "1");
  EXPECT_EQ(shown_differences(*t, 100, 50), std::vector<std::string>{});
  t->send_keys("x");  // one key, no Enter: only the key mode takes it
  EXPECT_EQ(status(), "0\n");
  expect_terminal_as_before(*t);
}

// As today's tmux tests run, with the locale and TERM each user may have:
// tmux answers the query itself, and draws what it was sent.
TEST_F(ViewerInTerminal, EachLocaleAndTermInsideTmux) {
  struct Case {
    const char* env;
    int cols, rows;
    CellPattern pattern;
    ColourDepth depth;
    std::set<std::string> codes;  // as tmux keeps them: white and black in that depth
  };
  const Case cases[] = {
      {"LANG=C TERM=screen-256color",
       100,
       90,
       CellPattern::spaces,
       ColourDepth::indexed256,
       {"48;5;231", "48;5;16"}},
      {"LANG=C TERM=xterm-256color COLORTERM=truecolor",
       100,
       90,
       CellPattern::spaces,
       ColourDepth::direct24,
       {"48;2;255;255;255", "48;2;0;0;0"}},
      {"LANG=C.UTF-8 TERM=screen-256color",
       100,
       50,
       CellPattern::half_blocks,
       ColourDepth::indexed256,
       {"38;5;231", "48;5;16"}},
      {"LANG=C.UTF-8 TERM=xterm-256color",
       60,
       30,
       CellPattern::braille,
       ColourDepth::indexed256,
       {"38;5;231", "48;5;16"}},
      {"LANG=C.UTF-8 TERM=screen",
       100,
       50,
       CellPattern::half_blocks,
       ColourDepth::standard16,
       {"97", "40"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env);
    auto t = start(c.cols, c.rows, c.env);
    EXPECT_EQ(shown_differences(*t, c.cols, c.rows, c.pattern, c.depth),
              std::vector<std::string>{});
    EXPECT_EQ(test::colour_codes(t->capture_with_colours()), c.codes);
    expect_only_the_picture(*t);
    t->send_keys("x");
    EXPECT_EQ(status(), "0\n");
    expect_terminal_as_before(*t);
    std::filesystem::remove(dir / "status.txt");
  }
}

// GNU screen inside the tmux pane, the viewer inside screen: screen shows
// strings it does not know as text and drops 24-bit colour, so the viewer
// sends neither, and the chart stays white on black, never faint. With
// `altscreen on` the user's lines come back where they were; with screen's
// default there is no alternate screen, and the picture stays, the prompt
// below it on the last line. Every session ends with its test.
TEST_F(ViewerInTerminal, InsideGnuScreen) {
  struct Case {
    const char* what;
    const char* screenrc;  // after "startup_message off"
    const char* env;       // for screen and what runs in it
    int cols, rows;
    CellPattern pattern;
    ColourDepth depth;
    std::set<std::string> codes;  // as screen hands them on to tmux
  };
  const Case cases[] = {
      {"16 colours, though COLORTERM offers 24-bit, and an alternate screen",
       "altscreen on\n",
       "LANG=C.UTF-8 COLORTERM=truecolor",
       100,
       50,
       CellPattern::half_blocks,
       ColourDepth::standard16,
       {"97", "40"}},
      {"256 colours",
       "term screen-256color\n",
       "LANG=C.UTF-8",
       60,
       30,
       CellPattern::braille,
       ColourDepth::indexed256,
       {"38;5;231", "48;5;16"}},
      {"LANG=C",
       "",
       "LANG=C",
       100,
       90,
       CellPattern::spaces,
       ColourDepth::standard16,
       {"107", "40"}},
  };
  // screen wants a folder of its own for its sockets, open to no one else.
  const std::string sockets = dir / "screen";
  std::filesystem::create_directory(sockets);
  std::filesystem::permissions(sockets, std::filesystem::perms::owner_all);
  int count = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string rc = dir / "screenrc";
    const std::string rc_text = std::string("startup_message off\nautodetach off\n") + c.screenrc;
    const bool alternate = std::string(c.screenrc).find("altscreen on") != std::string::npos;
    test::write_bytes(rc, {rc_text.begin(), rc_text.end()});
    // The pane's terminal is tmux's, which takes 256 colours; the viewer
    // sees only screen (STY, no TMUX).
    const std::string inner = test::recorded_run("printf 'line one\\nline two\\n'; " +
                                                 std::string(KVTVIEW_PATH) + " font");
    const std::string session = "kvt" + std::to_string(count++);
    std::string cmd = "env -u TMUX TERM=screen-256color SCREENDIR=" + sockets;
    cmd += std::string(" ") + c.env + " screen -c " + rc;
    cmd += " -S " + session;
    cmd += " sh -c " + test::shell_quote(inner);
    TmuxSession t(c.cols, c.rows, cmd, dir.path().string());
    EXPECT_EQ(shown_differences(t, c.cols, c.rows, c.pattern, c.depth), std::vector<std::string>{});
    EXPECT_EQ(test::colour_codes(t.capture_with_colours()), c.codes);
    expect_only_the_picture(t);
    t.send_keys("x");
    EXPECT_EQ(status(), "0\n");
    auto settings = [](const std::string& s) { return s.substr(s.find('\n') + 1); };
    EXPECT_EQ(settings(test::wait_for_line(dir / "after.txt")),
              settings(test::read_text(dir / "before.txt")));
    // Back on screen's main screen, with its cursor.
    EXPECT_TRUE(test::wait_until([&] { return t.format("#{cursor_flag}") == "1"; }));
    std::string main_screen = t.capture_text();
    if (alternate) {
      // The user's lines where they were, and nothing of the chart.
      EXPECT_TRUE(main_screen.starts_with("line one\nline two\n")) << main_screen;
      for (unsigned char ch : main_screen) ASSERT_LT(ch, 0x80) << main_screen;
    } else {
      // Not a blank window: the picture stays, the prompt's line below it.
      EXPECT_EQ(t.format("#{cursor_y}"), std::to_string(c.rows - 1));
      EXPECT_FALSE(test::colour_codes(t.capture_with_colours()).empty()) << main_screen;
    }
    std::string quit = "SCREENDIR=" + sockets;
    quit += " screen -S " + session + " -X quit";
    EXPECT_EQ(std::system((quit + " >/dev/null 2>&1").c_str()), 0);
    std::filesystem::remove(dir / "status.txt");
    std::filesystem::remove(dir / "after.txt");
  }
}

// The way the README uses the tools: the sample font made into a KVT font
// with real arrow keys, then shown.
TEST_F(ViewerInTerminal, MakerThenViewerOnTheSampleFont) {
  auto raw = test::read_bytes(SAMPLE_FONT_PATH);
  ASSERT_EQ(raw.size(), 760u);
  test::write_bytes(dir / "sample.fnt", raw);
  std::string cmd = test::recorded_run(std::string(KVTGEN_PATH) + " sample; echo $? > made.txt; " +
                                       KVTVIEW_PATH + " sample.fnt");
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

// The README's picture of the sample font, copied from a terminal of
// 100x50 cells, is what the viewer shows there.
TEST_F(ViewerInTerminal, TheReadmePictureIsWhatTheSampleFontShows) {
  test::write_bytes(dir / "sample.fnt", test::read_bytes(SAMPLE_FONT_PATH));
  std::string cmd = test::recorded_run("printf '\\r\\r\\r\\r' | " + std::string(KVTGEN_PATH) +
                                       " sample > /dev/null; " + KVTVIEW_PATH + " sample.fnt");
  TmuxSession t(100, 50, cmd, dir.path().string());
  ASSERT_TRUE(test::wait_until([&] { return t.format("#{alternate_on}") == "1"; }));
  expect_expected_screen_from("sample.fnt");
  ASSERT_EQ(shown_differences(t, 100, 50), std::vector<std::string>{});

  // Lines without their trailing spaces, and no empty lines at the end.
  auto lines = [](std::istream& in) {
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);)
      out.push_back(line.substr(0, line.find_last_not_of(' ') + 1));
    while (!out.empty() && out.back().empty()) out.pop_back();
    return out;
  };
  std::ifstream readme(README_PATH);
  std::string line;
  while (std::getline(readme, line) && line != "## Viewing a font") {
  }
  while (std::getline(readme, line) && line != "```text") {
  }
  std::stringstream picture;
  while (std::getline(readme, line) && line != "```") picture << line << "\n";
  std::istringstream shown(t.capture_text());
  EXPECT_EQ(lines(shown), lines(picture));
  t.send_keys("q");
  EXPECT_EQ(status(), "0\n");
}

}  // namespace
}  // namespace kvt
