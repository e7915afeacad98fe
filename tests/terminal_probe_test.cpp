// The built viewer against terminals scripted on a pty: what it asks, how
// long it waits, what it draws with what it learnt, and that it leaves the
// terminal as it found it, holding nothing for the shell.
#include <gtest/gtest.h>
#include <signal.h>

#include <set>

#include "display/terminal/cell_frame.h"
#include "support/fonts.h"
#include "support/run_program.h"
#include "support/scripted_machine.h"
#include "support/scripted_terminal.h"
#include "support/temp_dir.h"
#include "support/terminal_grid.h"
#include "viewer_run.h"

namespace kvt {
namespace {

using test::ScriptedTerminalRun;

constexpr const char* query_sentinel = "\x1b[c";

class ViewerProbe : public testing::Test {
 protected:
  void SetUp() override {
    test::write_bytes(dir / "font.kvt", test::make_font(8, 8, 95, 32));
    ScriptedMachine m(dir.path().string());
    m.tail = "font";
    ASSERT_EQ(run_viewer(m), 0);
    expected = m.screen_at_key;
  }

  ScriptedTerminalRun viewer_in(std::vector<std::string> env) {
    ScriptedTerminalRun run;
    run.argv = {KVTVIEW_PATH, "font"};
    run.cwd = dir.path().string();
    run.env = std::move(env);
    run.cols = 100;
    run.rows = 50;
    return run;
  }

  static void expect_clean_end(const test::ScriptedTerminalResult& r) {
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_TRUE(r.settings_restored);
    EXPECT_EQ(r.left_for_shell, "");
    // The main screen is back, with its cursor.
    EXPECT_TRUE(r.output.ends_with("\x1b[?25h\x1b[?1049l"))
        << r.output.substr(r.output.size() - 40);
  }

  test::TempDir dir;
  Screen expected;
};

// Bounds with room for a loaded machine; the viewer's own wait is 1.5 s.
constexpr int prompt_ms = 1000;
constexpr int bound_ms = 1500;
constexpr int bound_slack_ms = 1000;

TEST_F(ViewerProbe, AnsweringTerminalsAreAskedOnceAndNotWaitedFor) {
  struct Case {
    const char* what;
    std::string answer;
    int delay_ms;
  };
  const Case cases[] = {
      {"at once", "\x1b[?62;22c", 0},
      {"sizes and attributes", "\x1b[4;650;800t\x1b[6;13;8t\x1b[?62;22c", 0},
      {"late but within the wait", "\x1b[?62;22c", 700},
      {"garbage first", "\xff\x1b]oops\x07\x1b[?62;42;c\x1b[?62;22c", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedTerminalRun run = viewer_in({"TERM=xterm", "LANG=C.UTF-8"});
    run.answer = c.answer;
    run.answer_delay_ms = c.delay_ms;
    test::ScriptedTerminalResult r = test::run_in_scripted_terminal(run);
    expect_clean_end(r);
    // One batch, sent once, on the alternate screen before the picture:
    // nothing that a terminal may act on reaches the user's screen.
    std::size_t asked = r.output.find(query_sentinel);
    ASSERT_NE(asked, std::string::npos);
    EXPECT_EQ(r.output.find(query_sentinel, asked + 1), std::string::npos);
    EXPECT_EQ(r.output.find("\x1b[?1049h"), 0u);
    EXPECT_LT(asked, r.output.find("\x1b[?25l"));
    EXPECT_LT(r.ms_to_picture, c.delay_ms + prompt_ms);
    // Never a protocol the answer did not confirm: cells, exactly.
    EXPECT_EQ(r.output.find("\x1bP"), std::string::npos);
    EXPECT_EQ(r.output.find("\x1b_G"), std::string::npos);
    std::string frame = test::picture_part(r.output);
    EXPECT_EQ(
        test::compare_with_screen(test::play(frame, 100, 50), CellPattern::half_blocks, expected),
        std::vector<std::string>{});
  }
}

TEST_F(ViewerProbe, SilentAndGarbledTerminalsAreWaitedForNoLongerThanTheBound) {
  struct Case {
    const char* what;
    std::string answer;
    int delay_ms;
  };
  const Case cases[] = {
      {"never answers", "", -1},
      {"answers only garbage", "\x1b[?62;4\x1b]\xff\x1b[?6x", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedTerminalRun run = viewer_in({"TERM=xterm-256color", "LANG=C.UTF-8"});
    run.answer = c.answer;
    run.answer_delay_ms = c.delay_ms;
    test::ScriptedTerminalResult r = test::run_in_scripted_terminal(run);
    expect_clean_end(r);
    EXPECT_GE(r.ms_to_picture, bound_ms - 100);
    EXPECT_LT(r.ms_to_picture, bound_ms + bound_slack_ms);
    EXPECT_EQ(r.output.find("\x1bP"), std::string::npos);
  }
}

TEST_F(ViewerProbe, RepliesAfterTheWaitAreDroppedAndTheKeyStillEndsTheRun) {
  // The replies come while the picture waits for its key: they must not
  // count as the key, nor reach the shell.
  struct Case {
    const char* what;
    std::string term;
    std::string answer;
  };
  const Case cases[] = {
      {"attributes", "TERM=xterm-256color", "\x1b[?62;22c"},
      {"every reply asked for", "TERM=xterm",
       "\x1b[4;650;800t\x1b[6;13;8t\x1b[?2;0;800;480S\x1b[?62;4;22c"},
      {"kitty's answers", "TERM=xterm-kitty", "\x1b_Gi=31;OK\x1b\\\x1b[4;650;800t\x1b[?62;22c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedTerminalRun run = viewer_in({c.term, "LANG=C.UTF-8"});
    run.answer = c.answer;
    run.answer_delay_ms = bound_ms + 300;
    run.key_delay_ms = 1500;  // well after the reply
    test::ScriptedTerminalResult r = test::run_in_scripted_terminal(run);
    expect_clean_end(r);
    ASSERT_GT(r.ms_to_answer, 0);
    ASSERT_TRUE(r.key_sent) << "the run ended before its key, at " << r.ms_to_exit << " ms";
    EXPECT_GT(r.ms_to_exit, r.ms_to_key);
    // The picture stayed cells: a late answer confirms nothing.
    EXPECT_EQ(r.output.find("\x1bP"), std::string::npos);
    EXPECT_EQ(r.output.find("\x1b_Ga=T"), std::string::npos);
  }
}

TEST_F(ViewerProbe, KilledWhileWaitingForTheAnswerTheTerminalComesBack) {
  ScriptedTerminalRun run = viewer_in({"TERM=xterm", "LANG=C.UTF-8"});
  run.answer_delay_ms = -1;
  run.signal_while_asked = SIGTERM;
  test::ScriptedTerminalResult r = test::run_in_scripted_terminal(run);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.signal, SIGTERM);
  EXPECT_LT(r.ms_to_exit, bound_ms);
  EXPECT_TRUE(r.settings_restored);
  EXPECT_EQ(r.left_for_shell, "");
}

TEST_F(ViewerProbe, TheKeyComesFromTheTerminalWhenStandardInputIsAPipe) {
  ScriptedTerminalRun run = viewer_in({"TERM=xterm", "LANG=C.UTF-8"});
  run.answer = "\x1b[?62;22c";
  run.stdin_bytes = "";  // standard input ends at once: that is no key
  test::ScriptedTerminalResult r = test::run_in_scripted_terminal(run);
  expect_clean_end(r);
  EXPECT_TRUE(r.key_sent);
  EXPECT_GE(r.ms_to_exit, r.ms_to_picture + 150) << "ended before the key";
}

TEST_F(ViewerProbe, TerminalsThatMustNotBeAsked) {
  struct Case {
    const char* what;
    std::vector<std::string> env;
    bool symbols;                 // UTF-8 block characters, or coloured spaces
    std::set<std::string> codes;  // white and black in the depth the terminal takes
  };
  const Case cases[] = {
      {"GNU screen", {"TERM=screen", "STY=1.pts-0.host", "LANG=C.UTF-8"}, true, {"97", "40"}},
      {"GNU screen in 256 colours, never 24-bit",
       {"TERM=screen-256color", "STY=1.pts-0.host", "COLORTERM=truecolor", "LANG=C.UTF-8"},
       true,
       {"38;5;231", "48;5;16"}},
      {"Linux console", {"TERM=linux", "LANG=C.UTF-8"}, false, {"107", "40"}},
      {"Linux console, though COLORTERM offers 24-bit",
       {"TERM=linux", "COLORTERM=truecolor", "LANG=C.UTF-8"},
       false,
       {"107", "40"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedTerminalRun run = viewer_in(c.env);
    run.cols = 320;
    run.rows = 100;
    run.answer = "\x1b[?62;4c";
    test::ScriptedTerminalResult r = test::run_in_scripted_terminal(run);
    expect_clean_end(r);
    EXPECT_EQ(r.output.find(query_sentinel), std::string::npos);
    for (const char* intro : {"\x1bP", "\x1b_", "\x1b]", "\x1b[14t", "38;2;"})
      EXPECT_EQ(r.output.find(intro), std::string::npos) << intro;
    EXPECT_LT(r.ms_to_picture, prompt_ms);
    CellPattern p = c.symbols ? CellPattern::half_blocks : CellPattern::spaces;
    std::string frame = test::picture_part(r.output);
    EXPECT_EQ(test::compare_with_screen(test::play(frame, 320, 100), p, expected),
              std::vector<std::string>{});
    EXPECT_EQ(test::colour_codes(frame), c.codes);
  }
}

// Standard input holds nothing and stays open a while: only its end is
// the key, so the viewer must still be waiting when it comes.
TEST_F(ViewerProbe, ADumbTerminalOrNoTermGetsNoEscapeSequencesAndAWord) {
  struct Case {
    const char* what;
    std::vector<std::string> env;
  };
  const Case cases[] = {
      {"TERM=dumb", {"TERM=dumb", "LANG=C.UTF-8"}},
      {"no TERM", {"LANG=C.UTF-8"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedTerminalRun run = viewer_in(c.env);
    run.stdin_held_ms = 300;
    test::ScriptedTerminalResult r = test::run_in_scripted_terminal(run);
    EXPECT_FALSE(r.timed_out);
    EXPECT_NE(r.ms_to_stdin_end, -1) << "ended at " << r.ms_to_exit << " ms, before its input";
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.output.find('\x1b'), std::string::npos) << r.output;
    EXPECT_EQ(r.err, "kvtview: this terminal cannot show the screen\n");
    EXPECT_TRUE(r.settings_restored);
    EXPECT_EQ(r.left_for_shell, "");
  }
}

TEST_F(ViewerProbe, NoTerminalAtAllGetsTheWordAndTheKeyFromStandardInput) {
  test::StartedProgram viewer({{KVTVIEW_PATH, "font"}, dir.path().string(), ""});
  // No controlling terminal; standard input open and silent: no key yet.
  EXPECT_FALSE(viewer.ends_within(300));
  test::ProgramResult r = viewer.finish("");  // the end of the input is the key
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "kvtview: this terminal cannot show the screen\n");
}

TEST_F(ViewerProbe, LocalesWithoutUtf8GetOnlyAsciiCells) {
  // The Latin-1 locale need not be installed: its name says what the
  // terminal shows.
  for (const char* lang : {"LANG=C", "LANG=de_DE.ISO-8859-1"}) {
    SCOPED_TRACE(lang);
    ScriptedTerminalRun run = viewer_in({"TERM=xterm", lang});
    run.cols = 320;
    run.rows = 200;
    run.answer = "\x1b[?62;22c";
    test::ScriptedTerminalResult r = test::run_in_scripted_terminal(run);
    expect_clean_end(r);
    for (unsigned char ch : r.output) ASSERT_LT(ch, 0x80) << "a byte the locale takes for another";
    std::string frame = test::picture_part(r.output);
    EXPECT_EQ(test::compare_with_screen(test::play(frame, 320, 200), CellPattern::spaces, expected),
              std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace kvt
