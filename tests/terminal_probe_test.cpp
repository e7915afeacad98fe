// The built viewer against terminals scripted on a pty: what it asks, how
// long it waits, what it draws with what it learnt, and that it leaves the
// terminal as it found it, holding nothing for the shell.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <initializer_list>
#include <set>

#include "display/terminal/cell_frame.h"
#include "display/terminal/kitty_encoder.h"
#include "support/fonts.h"
#include "support/machine_speed.h"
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

std::size_t occurrences(const std::string& s, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = 0; (at = s.find(what, at)) != std::string::npos; at += what.size()) ++n;
  return n;
}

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

// Bounds with room for a loaded machine, more on a slower one; the
// viewer's own wait is 1.5 s.
constexpr test::IdleMs prompt_ms{1000};
constexpr int bound_ms = 1500;
constexpr test::IdleMs bound_slack_ms{1000};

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
    EXPECT_GE(r.ms_to_exit, r.ms_to_key);  // the same millisecond at the finest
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
    bool background = false;      // started as a background job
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
      // Its answer would go to the job in the foreground (the shell).
      {"xterm, the viewer not in its foreground",
       {"TERM=xterm", "LANG=C.UTF-8"},
       true,
       {"97", "40"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedTerminalRun run = viewer_in(c.env);
    run.cols = 320;
    run.rows = 100;
    run.answer = "\x1b[?62;4c";
    run.background = c.background;
    test::ScriptedTerminalResult r = test::run_in_scripted_terminal(run);
    if (c.background) {
      // A background job reads nothing of the terminal: the key is the
      // foreground job's, and the viewer's input ends.
      EXPECT_EQ(r.left_for_shell, run.key);
      r.left_for_shell.clear();
    }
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
  // terminal shows, the name the C library would take (LC_ALL, then
  // LC_CTYPE, then LANG), its character set between the dot and any
  // modifier.
  struct Case {
    std::vector<std::string> locale;
    bool utf8;
  };
  const Case cases[] = {
      {{"LANG=C"}, false},
      {{"LANG=de_DE.ISO-8859-1"}, false},
      {{"LC_ALL=C", "LC_CTYPE=C.UTF-8", "LANG=C.UTF-8"}, false},
      {{"LC_CTYPE=POSIX", "LANG=C.UTF-8"}, false},
      {{"LC_ALL=en_US.utf8", "LANG=C"}, true},
      {{"LC_CTYPE=de_DE.UTF-8@euro", "LANG=C"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.locale));
    std::vector<std::string> env = {"TERM=xterm"};
    env.insert(env.end(), c.locale.begin(), c.locale.end());
    ScriptedTerminalRun run = viewer_in(env);
    run.cols = 320;
    run.rows = 200;
    run.answer = "\x1b[?62;22c";
    test::ScriptedTerminalResult r = test::run_in_scripted_terminal(run);
    expect_clean_end(r);
    const bool ascii = std::all_of(r.output.begin(), r.output.end(),
                                   [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
    if (c.utf8) {
      EXPECT_FALSE(ascii) << "a UTF-8 locale gets the block symbols";
      continue;
    }
    EXPECT_TRUE(ascii) << "a byte the locale takes for another";
    std::string frame = test::picture_part(r.output);
    EXPECT_EQ(test::compare_with_screen(test::play(frame, 320, 200), CellPattern::spaces, expected),
              std::vector<std::string>{});
  }
}

// A slow link: replies trickle, split across the wait, come in another
// order or after the key. None of them may count as the key, end the run,
// or reach the shell; a key that comes with a reply is kept.
TEST_F(ViewerProbe, LaggingRepliesAreNeverKeysAndNeverReachTheShell) {
  struct Case {
    const char* what;
    std::string answer;
    int delay_ms;
    int byte_ms;
    std::vector<std::pair<int, std::string>> parts;  // after the query
    std::string key;                                 // typed 400 ms after the picture began
    int ends_after_ms;                               // not before this, from the start
    bool sixel;                                      // the answer confirmed sixel in time
  };
  const Case cases[] = {
      {"trickled a byte at a time", "\x1b[6;13;8t\x1b[?62;4c", 0, 30, {}, "x", 0, true},
      {"split across the wait", "\x1b[?6", 1300, 0, {{1650, "2;4;22c"}}, "x", 0, false},
      {"Escape and bracket, the rest 80 ms later",
       "\x1b[",
       1450,
       0,
       {{1530, "?62;4c"}},
       "x",
       0,
       false},
      {"attributes first, a size after the key",
       "\x1b[?62;22c",
       0,
       0,
       {{500, "x"}, {520, "\x1b[4;480;640t"}},
       "",
       480,
       false},
      {"attributes after the key",
       "",
       -1,
       0,
       {{1800, "x"}, {2000, "\x1b[?62;22c"}},
       "",
       1780,
       false},
      {"the key in the same read as the answer", "\x1b[?62;22cx", 0, 0, {}, "", 0, false},
      // The attributes have come, but the window's size is still owed: its
      // reply is held across the pause as long as any reply is.
      {"a size split after the attributes",
       "\x1b[6;12;8t\x1b[?2;0;1000;1000S\x1b[?62;4c\x1b[4;600",
       0,
       0,
       {{250, ";800t"}},
       "x",
       0,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedTerminalRun run = viewer_in({"TERM=xterm", "LANG=C.UTF-8"});
    run.answer = c.answer;
    run.answer_delay_ms = c.delay_ms;
    run.answer_byte_ms = c.byte_ms;
    run.answer_parts = c.parts;
    run.key = c.key;
    run.key_delay_ms = 400;
    test::ScriptedTerminalResult r = test::run_in_scripted_terminal(run);
    expect_clean_end(r);
    if (!c.key.empty()) {
      ASSERT_TRUE(r.key_sent) << "ended before its key, at " << r.ms_to_exit << " ms";
      EXPECT_GE(r.ms_to_exit, r.ms_to_key);  // the same millisecond at the finest
    }
    EXPECT_GE(r.ms_to_exit, c.ends_after_ms);
    EXPECT_EQ(r.output.find("\x1bP") != std::string::npos, c.sixel);
  }
}

// The probe's wait is one bound from the query, however the bytes come.
TEST_F(ViewerProbe, ATrickleDoesNotStretchTheWait) {
  ScriptedTerminalRun run = viewer_in({"TERM=xterm", "LANG=C.UTF-8"});
  // A reply of 28 bytes at 150 ms each: whole only after 4 s.
  run.answer = "\x1b[?" + std::string("1;1;1;1;1;1;1;1;1;1;1;1;") + "1c";
  run.answer_byte_ms = 150;
  run.key_delay_ms = 3500;
  test::ScriptedTerminalResult r = test::run_in_scripted_terminal(run);
  expect_clean_end(r);
  EXPECT_LT(r.ms_to_picture, bound_ms + bound_slack_ms);
  EXPECT_GT(r.ms_to_answer, r.ms_to_picture);
}

// A terminal that lies: sizes no window has. They count as no answer: the
// picture is cells (no image could be known to fit), small, and the key
// still ends it at once.
TEST_F(ViewerProbe, AbsurdNumbersCountAsNoAnswer) {
  struct Case {
    const char* what;
    std::string term;
    std::string answer;
    int xpixel, ypixel;
    const char* image;  // the image's start, where the sizes are believable
    int cols = 100, rows = 50;
  };
  const Case cases[] = {
      {"sizes of a million pixels", "TERM=xterm",
       "\x1b[6;999999;999999t\x1b[4;999999;999999t\x1b[?2;0;999999;999999S\x1b[?62;4c", 0, 0,
       nullptr},
      {"a cell larger than any font", "TERM=xterm", "\x1b[6;4000;3000t\x1b[?62;4c", 0, 0, nullptr},
      {"a cell of 1000 pixels in a window of believable size", "TERM=xterm",
       "\x1b[6;1000;1000t\x1b[?62;4c", 0, 0, nullptr, 10, 5},
      {"a window larger than any screen, of believable cells", "TERM=xterm", "\x1b[?62;4c", 20000,
       20000, nullptr, 100, 100},
      {"a window of 65535 pixels each way", "TERM=xterm-kitty", "\x1b_Gi=31;OK\x1b\\\x1b[?62;22c",
       65535, 65535, nullptr},
      {"believable sizes draw the image", "TERM=xterm", "\x1b[6;13;8t\x1b[?62;4c", 0, 0,
       "\x1bP0;1;0q\"1;1;640;400"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedTerminalRun run = viewer_in({c.term, "LANG=C.UTF-8"});
    run.answer = c.answer;
    run.xpixel = c.xpixel;
    run.ypixel = c.ypixel;
    run.cols = c.cols;
    run.rows = c.rows;
    test::ScriptedTerminalResult r = test::run_in_scripted_terminal(run);
    expect_clean_end(r);
    EXPECT_LT(r.ms_to_exit - r.ms_to_key, test::IdleMs{1000});
    EXPECT_LT(r.output.size(), 100000u);
    if (c.image != nullptr) {
      EXPECT_NE(r.output.find(c.image), std::string::npos);
    } else {
      EXPECT_EQ(r.output.find("\x1bP"), std::string::npos);
      EXPECT_EQ(r.output.find("\x1b_Ga=T"), std::string::npos);
    }
  }
}

// kitty keeps its images apart from the text: the one the viewer showed
// is deleted by its id before the main screen comes back.
TEST_F(ViewerProbe, AKittyImageIsDeletedBeforeTheMainScreenComesBack) {
  ScriptedTerminalRun run = viewer_in({"TERM=xterm-kitty", "LANG=C.UTF-8"});
  run.answer = "\x1b_Gi=31;OK\x1b\\\x1b[6;13;8t\x1b[?62;22c";
  test::ScriptedTerminalResult r = test::run_in_scripted_terminal(run);
  expect_clean_end(r);
  const std::size_t image = r.output.find("\x1b_Ga=T");
  ASSERT_NE(image, std::string::npos) << "no kitty image was drawn";
  const std::size_t deleted = r.output.find(kitty_delete_sequence(), image);
  ASSERT_NE(deleted, std::string::npos) << "the image is never deleted";
  EXPECT_LT(deleted, r.output.rfind("\x1b[?1049l"));
}

// foot answers its window as its image limit: a window that grows must be
// asked again, once, and the picture drawn at the scale the new answers
// allow.
TEST_F(ViewerProbe, AWindowThatGrowsIsAskedAgainAndTheScaleFollows) {
  ScriptedTerminalRun run = viewer_in({"TERM=xterm", "LANG=C.UTF-8"});
  run.answer = "\x1b[4;650;800t\x1b[?2;0;800;650S\x1b[?62;4c";
  run.later_answers = {"\x1b[4;1300;1600t\x1b[?2;0;1600;1300S\x1b[?62;4c"};
  run.resize_after_ms = 300;
  run.resized_cols = 200;
  run.resized_rows = 100;
  run.key_delay_ms = 1500;
  test::ScriptedTerminalResult r = test::run_in_scripted_terminal(run);
  expect_clean_end(r);
  EXPECT_EQ(r.queries, 2);
  // Scale 2 in 800x650 pixels, less the cursor's line; scale 5 in 1600x1300.
  const std::size_t first = r.output.find("\"1;1;640;400");
  const std::size_t last = r.output.rfind("\"1;1;");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(r.output.substr(last, 15), "\"1;1;1600;1000#");
  // Each frame ends with the cursor at home.
  EXPECT_TRUE(test::picture_part(r.output).ends_with("\x1b\\\x1b[H"));
  // Drawn once for the first window and once for the second, after its
  // answers: never first at the old answers' scale.
  EXPECT_EQ(occurrences(r.output, "\x1bP0;1;0q"), 2u);
}

// A resize whose query is never answered still draws, once, at the
// answers' bound.
TEST_F(ViewerProbe, AResizeNeverAnsweredDrawsOnceAtTheAnswersBound) {
  ScriptedTerminalRun run = viewer_in({"TERM=xterm", "LANG=C.UTF-8"});
  run.answer = "\x1b[4;650;800t\x1b[?2;0;800;650S\x1b[?62;4c";
  run.resize_after_ms = 300;
  run.resized_cols = 200;
  run.resized_rows = 100;
  run.key_delay_ms = 2500;
  test::ScriptedTerminalResult r = test::run_in_scripted_terminal(run);
  expect_clean_end(r);
  EXPECT_EQ(r.queries, 2);
  EXPECT_EQ(occurrences(r.output, "\x1bP0;1;0q"), 2u);
}

// Replies that answer nothing asked, however many, draw nothing.
TEST_F(ViewerProbe, UnaskedRepliesCostNothing) {
  auto picture_bytes = [&](const std::string& flood) {
    ScriptedTerminalRun run = viewer_in({"TERM=xterm", "LANG=C.UTF-8"});
    run.answer = "\x1b[6;13;8t\x1b[?62;4c";
    if (!flood.empty()) run.answer_parts = {{300, flood}};
    run.key_delay_ms = 1200;
    test::ScriptedTerminalResult r = test::run_in_scripted_terminal(run);
    expect_clean_end(r);
    return test::picture_part(r.output).size();
  };
  // As much as the terminal's input queue takes at once (4 KiB).
  std::string flood;
  for (int i = 0; i < 100; ++i) flood += "\x1b[?62;4c\x1b[6;13;8t\x1b[4;650;800t";
  const std::size_t quiet = picture_bytes("");
  ASSERT_GT(quiet, 1000u);
  EXPECT_EQ(picture_bytes(flood), quiet);
}

// The user stops output (Ctrl+S) and the window changes: the frame for the
// new size cannot be written, yet the key still ends the run at once.
TEST_F(ViewerProbe, AKeyEndsTheRunAtOnceWhileAFrameCannotBeWritten) {
  struct Case {
    const char* what;
    std::string term;
    std::string answer;
    std::vector<std::string> later;
  };
  const Case cases[] = {
      {"cells", "TERM=xterm", "\x1b[?62;22c", {}},
      {"sixel, asked again",
       "TERM=xterm",
       "\x1b[4;650;800t\x1b[?2;0;800;650S\x1b[?62;4c",
       {"\x1b[4;1300;1600t\x1b[?2;0;1600;1300S\x1b[?62;4c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedTerminalRun run = viewer_in({c.term, "LANG=C.UTF-8"});
    run.answer = c.answer;
    run.later_answers = c.later;
    run.stop_output_after_ms = 200;
    run.resize_after_ms = 300;
    run.resized_cols = 200;
    run.resized_rows = 100;
    run.key_delay_ms = 600;
    run.shell_prompt = "$ ";
    test::ScriptedTerminalResult r = test::run_in_scripted_terminal(run);
    EXPECT_FALSE(r.timed_out);
    ASSERT_TRUE(r.key_sent);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_LT(r.ms_to_exit - r.ms_to_key, 1500);
    EXPECT_TRUE(r.settings_restored);
    EXPECT_EQ(r.left_for_shell, "");
    EXPECT_TRUE(r.output.ends_with("\x1b[?25h\x1b[?1049l$ "))
        << r.output.substr(r.output.size() - std::min<std::size_t>(r.output.size(), 40));
  }
}

// A string reply that never ends (a kitty answer streamed for ever) is
// bounded: Enter or Escape typed meanwhile still end the run.
TEST_F(ViewerProbe, AStringThatNeverEndsDoesNotSwallowTheKey) {
  struct Case {
    const char* what;
    std::string key;
    int key_delay_ms;
  };
  const Case cases[] = {
      {"Enter, within the string's bound in length", "\r", 300},
      {"Escape, past it", "\x1b", 900},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedTerminalRun run = viewer_in({"TERM=xterm-kitty", "LANG=C.UTF-8"});
    run.answer = "\x1b_Gi=31;OK\x1b\\\x1b[?62;22c";
    // From 100 ms after the query, 50 bytes every 50 ms for 1.2 s.
    run.answer_parts = {{100, "\x1b_Gi=31;"}};
    for (int at = 150; at <= 1300; at += 50)
      run.answer_parts.emplace_back(at, std::string(50, 'a'));
    run.key = c.key;
    run.key_delay_ms = c.key_delay_ms;
    test::ScriptedTerminalResult r = test::run_in_scripted_terminal(run);
    EXPECT_FALSE(r.timed_out);
    ASSERT_TRUE(r.key_sent);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_GE(r.ms_to_exit, r.ms_to_key);
    EXPECT_LT(r.ms_to_exit - r.ms_to_key, 1000);
    EXPECT_TRUE(r.settings_restored);
  }
}

// Echo stays off from before the query until the terminal is given back:
// with turning echo on made slow, a reply that comes just after the wait
// for answers is never echoed onto the picture.
TEST_F(ViewerProbe, NothingIsEchoedFromTheQueryToTheWayOut) {
  ScriptedTerminalRun run =
      viewer_in({"TERM=xterm", "LANG=C.UTF-8", std::string("LD_PRELOAD=") + SLOW_ECHO_ON_PATH,
                 "ASAN_OPTIONS=verify_asan_link_order=0"});
  run.answer = "\x1b[?62;22c";
  run.answer_parts = {{150, "\x1b[4;650;800t"}};
  run.key_delay_ms = 800;
  test::ScriptedTerminalResult r = test::run_in_scripted_terminal(run);
  expect_clean_end(r);
  EXPECT_EQ(r.output.find("[4;650;800t"), std::string::npos) << "echoed";
}

// Every fatal signal ends the run promptly with the terminal's settings
// back, also while the user has stopped its output (Ctrl+S), and so does
// the key. The terminal takes nothing while output is stopped, yet once the
// user resumes it (Ctrl+Q) the way out comes, before the shell's prompt.
TEST_F(ViewerProbe, SignalsAndTheKeyEndTheRunPromptlyWhileOutputIsStopped) {
  for (int sig : {SIGTERM, SIGHUP, SIGINT, 0}) {
    SCOPED_TRACE(sig == 0 ? "the key" : strsignal(sig));
    ScriptedTerminalRun run = viewer_in({"TERM=xterm", "LANG=C.UTF-8"});
    run.answer = "\x1b[?62;22c";
    run.stop_output_after_ms = 100;
    run.shell_prompt = "$ ";
    if (sig == 0) {
      run.key_delay_ms = 300;
    } else {
      run.key = "";
      run.signal_after_ms = 300;
      run.signal_sent = sig;
    }
    test::ScriptedTerminalResult r = test::run_in_scripted_terminal(run);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.signal, sig);
    const int ended_at = sig == 0 ? r.ms_to_key : r.ms_to_signal;
    ASSERT_GE(ended_at, 0);
    EXPECT_LT(r.ms_to_exit - ended_at, test::IdleMs{1500});
    EXPECT_TRUE(r.settings_restored);
    EXPECT_EQ(r.left_for_shell, "");
    EXPECT_TRUE(r.output.ends_with("\x1b[?25h\x1b[?1049l$ "))
        << r.output.substr(r.output.size() - std::min<std::size_t>(r.output.size(), 40));
  }
}

// Started with SIGHUP ignored (nohup), the viewer keeps it ignored: a
// hangup does not end it, the key does.
TEST_F(ViewerProbe, AnIgnoredHangupStaysIgnored) {
  ScriptedTerminalRun run = viewer_in({"TERM=xterm", "LANG=C.UTF-8"});
  run.answer = "\x1b[?62;22c";
  run.hangup_ignored = true;
  run.signal_after_ms = 100;
  run.signal_sent = SIGHUP;
  run.key_delay_ms = 600;
  test::ScriptedTerminalResult r = test::run_in_scripted_terminal(run);
  expect_clean_end(r);
  ASSERT_GE(r.ms_to_signal, 0);
  EXPECT_TRUE(r.key_sent);
  EXPECT_GE(r.ms_to_exit, r.ms_to_key);  // the same millisecond at the finest
}

}  // namespace
}  // namespace kvt
