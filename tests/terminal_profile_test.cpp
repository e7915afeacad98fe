#include "display/terminal/terminal_profile.h"

#include <gtest/gtest.h>

namespace kvt {
namespace {

TerminalEnvironment env(std::string term, std::string colorterm = "",
                        std::string codeset = "UTF-8") {
  return {.has_terminal = true,
          .foreground = true,
          .term = std::move(term),
          .colorterm = std::move(colorterm),
          .in_screen = false,
          .in_tmux = false,
          .kitty_window = false,
          .codeset = std::move(codeset)};
}

TEST(TerminalAnswersParser, TakesWholeTokensAndSkipsGarbage) {
  static constexpr char garbage[] = "\x00\xff\x1b\x1b]junk\x07\x1b[?65;4c";
  struct Case {
    const char* what;
    std::string bytes;
    bool complete;
    std::vector<int> attributes;
    bool sixel;  // 4 among the attributes
  };
  const Case cases[] = {
      {"xterm as a VT340", "\x1b[?63;1;2;4;6;9;15;22c", true, {63, 1, 2, 4, 6, 9, 15, 22}, true},
      {"42 is not 4", "\x1b[?62;42;22c", true, {62, 42, 22}, false},
      {"14 is not 4 either", "\x1b[?64;14c", true, {64, 14}, false},
      {"tmux 3.3", "\x1b[?1;2c", true, {1, 2}, false},
      {"the class alone is no attribute", "\x1b[?4c", true, {4}, false},
      {"class 4 with attributes but no sixel", "\x1b[?4;6;22c", true, {4, 6, 22}, false},
      {"8-bit CSI", "\x9b?62;4c", true, {62, 4}, true},
      {"secondary attributes are not the sentinel", "\x1b[>1;4000;15c", false, {}, false},
      {"half an answer", "\x1b[?62;4", false, {}, false},
      {"a broken answer, then a whole one", "\x1b[?62;\x1b[?62;4c", true, {62, 4}, true},
      {"sub-parameters are malformed", "\x1b[?62:4c", false, {}, false},
      {"an empty field is malformed", "\x1b[?62;;4c", false, {}, false},
      {"keys typed ahead around it", "ab\r\x1b[A\x1b[?62;4c q", true, {62, 4}, true},
      {"garbage bytes", std::string(garbage, sizeof garbage - 1), true, {65, 4}, true},
      {"absurdly long number", "\x1b[?62;4444444444c", false, {}, false},
  };
  for (const Case& c : cases) {
    TerminalAnswers a = parse_answers(c.bytes);
    EXPECT_EQ(a.complete, c.complete) << c.what;
    EXPECT_EQ(a.device_attributes, c.attributes) << c.what;
    EXPECT_EQ(decide_profile(env("xterm"), a, 80, 24, {}).pixels == PixelProtocol::sixel, c.sixel)
        << c.what;
  }
}

TEST(TerminalAnswersParser, SizesAndKittyAnswer) {
  TerminalAnswers a = parse_answers(
      "\x1b_Gi=31;OK\x1b\\\x1b[4;1040;1200t\x1b[6;13;6t\x1b[?2;0;2000;2000S\x1b[?62;4c");
  EXPECT_TRUE(a.complete);
  EXPECT_TRUE(a.kitty_graphics);
  EXPECT_EQ(a.window.width, 1200);
  EXPECT_EQ(a.window.height, 1040);
  EXPECT_EQ(a.cell.width, 6);
  EXPECT_EQ(a.cell.height, 13);
  EXPECT_EQ(a.sixel_limit.width, 2000);
  EXPECT_EQ(a.sixel_limit.height, 2000);

  // Failures and other images' answers give nothing.
  TerminalAnswers b = parse_answers(
      "\x1b_Gi=31;ENOTSUPPORTED\x1b\\\x1b_Gi=7;OK\x1b\\\x1b[?2;3;0;0S\x1b[4;1040t\x1b[?1;2c");
  EXPECT_FALSE(b.kitty_graphics);
  EXPECT_EQ(b.sixel_limit.width, 0);
  EXPECT_EQ(b.window.width, 0);
}

TEST(TerminalProfile, FromTheEnvironmentAndTheAnswers) {
  const TerminalAnswers none;
  const TerminalAnswers sixel = parse_answers("\x1b[?63;1;2;4c");
  const TerminalAnswers kitty = parse_answers("\x1b_Gi=31;OK\x1b\\\x1b[?62;c\x1b[?62;22c");
  auto with = [](TerminalEnvironment e, auto change) {
    change(e);
    return e;
  };
  struct Case {
    const char* what;
    TerminalEnvironment env;
    TerminalAnswers answers;
    bool draws;
    PixelProtocol pixels;
    CellPatterns patterns;
    ColourDepth colours;
  };
  const Case cases[] = {
      {"no terminal", with(env("xterm"), [](auto& e) { e.has_terminal = false; }), sixel, false,
       PixelProtocol::none, symbol_patterns, ColourDepth::standard16},
      {"dumb", env("dumb"), none, false, PixelProtocol::none, symbol_patterns,
       ColourDepth::standard16},
      {"no TERM", env(""), none, false, PixelProtocol::none, symbol_patterns,
       ColourDepth::standard16},
      {"plain xterm", env("xterm"), none, true, PixelProtocol::none, symbol_patterns,
       ColourDepth::standard16},
      {"256 colours", env("xterm-256color"), none, true, PixelProtocol::none, symbol_patterns,
       ColourDepth::indexed256},
      {"direct colour", env("xterm-256color", "truecolor"), none, true, PixelProtocol::none,
       symbol_patterns, ColourDepth::direct24},
      {"24bit", env("xterm", "24bit"), none, true, PixelProtocol::none, symbol_patterns,
       ColourDepth::direct24},
      {"sixel confirmed", env("xterm"), sixel, true, PixelProtocol::sixel, symbol_patterns,
       ColourDepth::standard16},
      {"LANG=C", env("xterm", "", "ANSI_X3.4-1968"), sixel, true, PixelProtocol::sixel, spaces_only,
       ColourDepth::standard16},
      {"Latin-1", env("xterm-256color", "", "ISO-8859-1"), none, true, PixelProtocol::none,
       spaces_only, ColourDepth::indexed256},
      {"utf8 spelt otherwise", env("xterm", "", "utf8"), none, true, PixelProtocol::none,
       symbol_patterns, ColourDepth::standard16},
      {"Linux console", env("linux", "truecolor"), sixel, true, PixelProtocol::none, spaces_only,
       ColourDepth::standard16},
      {"GNU screen: no pixels, no direct colour",
       with(env("screen", "truecolor"), [](auto& e) { e.in_screen = true; }), sixel, true,
       PixelProtocol::none, symbol_patterns, ColourDepth::standard16},
      {"GNU screen with 256 colours",
       with(env("screen-256color", "truecolor"), [](auto& e) { e.in_screen = true; }), none, true,
       PixelProtocol::none, symbol_patterns, ColourDepth::indexed256},
      {"tmux answering with 4", with(env("tmux-256color"), [](auto& e) { e.in_tmux = true; }),
       sixel, true, PixelProtocol::sixel, symbol_patterns, ColourDepth::indexed256},
      {"kitty", with(env("xterm-kitty", "truecolor"), [](auto& e) { e.kitty_window = true; }),
       kitty, true, PixelProtocol::kitty, symbol_patterns, ColourDepth::direct24},
      {"kitty's answer without kitty's name is not trusted", env("xterm"), kitty, true,
       PixelProtocol::none, symbol_patterns, ColourDepth::standard16},
      {"kitty's variables inside tmux",
       with(env("screen", "", "UTF-8"),
            [](auto& e) {
              e.in_tmux = true;
              e.kitty_window = true;
            }),
       kitty, true, PixelProtocol::none, symbol_patterns, ColourDepth::standard16},
  };
  for (const Case& c : cases) {
    TerminalProfile p = decide_profile(c.env, c.answers, 80, 24, {});
    EXPECT_EQ(p.draws, c.draws) << c.what;
    if (!p.draws) continue;
    EXPECT_EQ(p.pixels, c.pixels) << c.what;
    EXPECT_EQ(p.cells.patterns, c.patterns) << c.what;
    EXPECT_EQ(p.cells.colours, c.colours) << c.what;
  }
}

TEST(TerminalProfile, QueriesOnlyWhereItIsSafe) {
  struct Case {
    const char* what;
    TerminalEnvironment env;
    bool asks;
    bool asks_kitty;
  };
  auto with = [](TerminalEnvironment e, auto change) {
    change(e);
    return e;
  };
  const Case cases[] = {
      {"xterm", env("xterm"), true, false},
      {"kitty by TERM", env("xterm-kitty"), true, true},
      {"kitty by its window id",
       with(env("xterm-256color"), [](auto& e) { e.kitty_window = true; }), true, true},
      {"a background job", with(env("xterm"), [](auto& e) { e.foreground = false; }), false, false},
      {"no terminal", with(env("xterm"), [](auto& e) { e.has_terminal = false; }), false, false},
      {"dumb", env("dumb"), false, false},
      {"Linux console", env("linux"), false, false},
      {"GNU screen", with(env("screen"), [](auto& e) { e.in_screen = true; }), false, false},
      {"tmux, inside kitty",
       with(env("tmux-256color"),
            [](auto& e) {
              e.in_tmux = true;
              e.kitty_window = true;
            }),
       true, false},
  };
  for (const Case& c : cases) {
    std::string q = terminal_query(c.env);
    EXPECT_EQ(!q.empty(), c.asks) << c.what;
    if (q.empty()) continue;
    EXPECT_TRUE(q.ends_with("\x1b[c")) << c.what << ": the sentinel comes last";
    EXPECT_EQ(q.find("\x1b_G") != std::string::npos, c.asks_kitty) << c.what;
  }
}

TEST(TerminalProfile, CellSizeFromTheBestSourceThereIs) {
  TerminalEnvironment e = env("xterm");
  EXPECT_EQ(decide_profile(e, parse_answers("\x1b[6;13;6t\x1b[4;1000;1000t"), 200, 80, {1, 1})
                .cell_pixels.height,
            13);
  EXPECT_EQ(decide_profile(e, parse_answers("\x1b[4;1040;1200t"), 200, 80, {}).cell_pixels.width,
            6);
  EXPECT_EQ(decide_profile(e, TerminalAnswers{}, 200, 80, {1600, 1200}).cell_pixels.height, 15);
  EXPECT_EQ(decide_profile(e, TerminalAnswers{}, 200, 80, {}).cell_pixels.width, 0);
}

// A terminal's numbers are believed only within bounds; past them the
// answer is no answer, and the next source is asked.
TEST(TerminalProfile, ImplausibleSizesCountAsNone) {
  struct Case {
    const char* what;
    std::string answers;
    PixelSize tty_pixels;
    PixelSize cell;   // as decided
    PixelSize limit;  // as decided
  };
  const Case cases[] = {
      {"a cell of a million pixels, then the window's",
       "\x1b[6;999999;999999t\x1b[4;1040;1200t\x1b[?62;4c",
       {},
       {6, 13},
       {}},
      {"a cell of 600 pixels", "\x1b[6;600;8t\x1b[?62;4c", {}, {}, {}},
      {"a window larger than any screen, then TIOCGWINSZ's",
       "\x1b[4;20000;20000t\x1b[?62;4c",
       {1600, 1200},
       {8, 15},
       {}},
      {"TIOCGWINSZ of 65535 pixels", "\x1b[?62;4c", {65535, 65535}, {}, {}},
      {"an image limit past any window",
       "\x1b[6;13;6t\x1b[?2;0;999999;999999S\x1b[?62;4c",
       {},
       {6, 13},
       {}},
      {"a believable limit",
       "\x1b[6;13;6t\x1b[?2;0;2000;2000S\x1b[?62;4c",
       {},
       {6, 13},
       {2000, 2000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TerminalProfile p =
        decide_profile(env("xterm"), parse_answers(c.answers), 200, 80, c.tty_pixels);
    EXPECT_EQ(p.cell_pixels.width, c.cell.width);
    EXPECT_EQ(p.cell_pixels.height, c.cell.height);
    EXPECT_EQ(p.graphics_limit.width, c.limit.width);
    EXPECT_EQ(p.graphics_limit.height, c.limit.height);
  }
}

}  // namespace
}  // namespace kvt
