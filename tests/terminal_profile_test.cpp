/*
 * Checks how a terminal's reply bytes and environment variables turn into a drawing profile, with
 * no terminal needed. Bytes go through parse_answers into a TerminalAnswers; decide_profile joins
 * that with a TerminalEnvironment, a grid of columns and rows, and the pixel size the tty reports.
 * terminal_query is checked against environments of the same kind, since whether to ask is settled
 * before there is an answer. The tables' environments are built in memory by env and env_with,
 * while the reader test changes the process's own variables and has to put them back.
 */
#include "display/terminal/terminal_profile.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <regex>

#include "display/terminal/terminal_environment.h"

namespace kvt {
namespace {

// Builds a foreground job on a terminal, so a test names just what differs. TERM is stored even
// when it is empty, which is how the "no TERM" row is made.
TerminalEnvironment env(std::string term, std::string colorterm = "",
                        std::string codeset = "UTF-8") {
  TerminalEnvironment e{.has_terminal = true,
                        .foreground = true,
                        .codeset = std::move(codeset),
                        .variables = {{"TERM", std::move(term)}}};
  // An empty argument leaves COLORTERM out of the map altogether, because a variable set to "" is
  // not the same as one that is unset.
  if (!colorterm.empty()) e.variables["COLORTERM"] = std::move(colorterm);
  return e;
}

// The environment with more variables set.
TerminalEnvironment env_with(TerminalEnvironment e,
                             std::initializer_list<std::pair<const char*, const char*>> set) {
  // The environment came in by value, so the caller's stays as it was. A name already present is
  // overwritten, and of two equal names in the list the later wins.
  for (auto [name, value] : set) e.variables[name] = value;
  return e;
}

// Each row is one buffer parsed whole. The sixel column is not read from the parser but from the
// profile decided on its result, so it also pins the rule that the first number is a class: {4}
// and {4, 6, 22} hold a 4 and still give no sixel, while {62, 4} does.
TEST(TerminalAnswersParser, TakesWholeTokensAndSkipsGarbage) {
  // An array with an explicit length, because the first byte is NUL and a string made from a plain
  // pointer would end there, empty. sizeof counts 19 with the closing NUL, so 18 bytes reach the
  // parser.
  static constexpr char garbage[] = "\x00\xff\x1b\x1b]junk\x07\x1b[?65;4c";
  struct Case {
    const char* what;
    std::string bytes;
    bool complete;
    std::vector<int> attributes;
    bool sixel;  // 4 among the attributes
  };
  // A reply counts whole or not at all: half of one, or one with a malformed field, leaves the
  // list empty rather than holding the 62 already read. 4444444444 does not fit a 32-bit int and
  // spoils its reply in the same way. An escape inside a broken reply starts a new one, so 62
  // appears once in that row, not twice.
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
    // Environment, grid and tty size are the same for each row, so the parsed answers alone can
    // change the protocol. No row carries a size, so sixel is expected here even with the cell
    // size unknown.
    EXPECT_EQ(decide_profile(env("xterm"), a, 80, 24, {}).pixels == PixelProtocol::sixel, c.sixel)
        << c.what;
  }
}

TEST(TerminalAnswersParser, SizesAndKittyAnswer) {
  TerminalAnswers a = parse_answers(
      "\x1b_Gi=31;OK\x1b\\\x1b[4;1040;1200t\x1b[6;13;6t\x1b[?2;0;2000;2000S\x1b[?62;4c");
  // The replies ending in t give height before width: 4;1040;1200 is a window 1200 wide and 1040
  // high, and 6;13;6 a cell 6 wide and 13 high.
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
  // Zero stands for a size not known. The OK belongs to image 7, not to 31, whose own answer is an
  // error; the limit's second field is 3 where a success has 0; and 4;1040t lacks its width, so
  // the height is not kept alone.
  EXPECT_FALSE(b.kitty_graphics);
  EXPECT_EQ(b.sixel_limit.width, 0);
  EXPECT_EQ(b.window.width, 0);
}

// The terminal's name and version, as the profile reads it: the text after
// ">|", bounded, with nothing in it that a terminal would obey.
TEST(TerminalAnswersParser, TheTerminalsNameAndVersion) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string version;
  };
  // Replacement goes byte by byte: 0x9b and the two bytes of a UTF-8 letter give three question
  // marks, so seven bytes stay seven. That literal is split because a hex escape takes in every
  // hex digit after it, and would swallow the 2 and the b. A text past the bound is cut, not
  // refused.
  const Case cases[] = {
      {"xterm", "\x1bP>|XTerm(390)\x1b\\\x1b[?62;4c", "XTerm(390)"},
      {"tmux, BEL-ended", "\x1bP>|tmux 3.3a\x07", "tmux 3.3a"},
      {"no answer", "\x1b[?62;4c", ""},
      {"another DCS reply", "\x1bP1$r0m\x1b\\", ""},
      {"bytes a terminal obeys",
       "\x1bP>|a\x9b"
       "2J\xc3\xa9"
       "b\x1b\\",
       "a?2J??b"},
      {"past its bound", "\x1bP>|" + std::string(200, 'v') + "\x1b\\",
       std::string(longest_terminal_version, 'v')},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_answers(c.bytes).self_reported, c.version) << c.what;
}

TEST(TerminalProfile, FromTheEnvironmentAndTheAnswers) {
  // Default-built answers stand for a terminal that sent nothing.
  const TerminalAnswers none;
  const TerminalAnswers sixel = parse_answers("\x1b[?63;1;2;4c");
  // Neither attributes reply lists a 4, so a pixel protocol can come from nothing but the OK for
  // image 31. The first of them ends in an empty field, as kitty's own does.
  const TerminalAnswers kitty = parse_answers("\x1b_Gi=31;OK\x1b\\\x1b[?62;c\x1b[?62;22c");
  // Changes a copy and returns it, for the fields that env has no parameter for.
  auto with = [](TerminalEnvironment e, auto change) {
    change(e);
    return e;
  };
  struct Case {
    const char* what;
    TerminalEnvironment env;
    TerminalAnswers answers;
    // When this is false the loop checks nothing further, so the three columns after it are filler
    // in such rows.
    bool draws;
    PixelProtocol pixels;
    CellPatterns patterns;
    ColourDepth colours;
  };
  // Neighbouring rows differ in one sign, to show which one outranks which. COLORTERM lifts
  // xterm-256color from 256 colours to 24-bit, but changes nothing on the Linux console or in GNU
  // screen, where a sixel answer is ignored too. Pixels and cells are decided apart: the codeset
  // ANSI_X3.4-1968, plain ASCII, reduces the cells to spaces and leaves sixel on.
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
       env_with(env("screen", "truecolor"), {{"STY", "1.x"}}), sixel, true, PixelProtocol::none,
       symbol_patterns, ColourDepth::standard16},
      {"GNU screen with 256 colours",
       env_with(env("screen-256color", "truecolor"), {{"STY", "1.x"}}), none, true,
       PixelProtocol::none, symbol_patterns, ColourDepth::indexed256},
      {"tmux answering with 4", env_with(env("tmux-256color"), {{"TMUX", "/tmp/t,1,0"}}), sixel,
       true, PixelProtocol::sixel, symbol_patterns, ColourDepth::indexed256},
      {"kitty", env_with(env("xterm-kitty", "truecolor"), {{"KITTY_WINDOW_ID", "1"}}), kitty, true,
       PixelProtocol::kitty, symbol_patterns | pattern_bit(CellPattern::sextants),
       ColourDepth::direct24},
      {"kitty that gave its name",
       env_with(env("xterm-kitty", "truecolor"), {{"KITTY_WINDOW_ID", "1"}}),
       [&] {
         // A copy, since the shared answers are const and the other rows need them without a name.
         TerminalAnswers a = kitty;
         a.self_reported = "kitty(0.26.5)";
         return a;
       }(),
       true, PixelProtocol::kitty, symbol_patterns | pattern_bit(CellPattern::sextants),
       ColourDepth::direct24},
      {"kitty's answer without kitty's name is not trusted", env("xterm"), kitty, true,
       PixelProtocol::none, symbol_patterns, ColourDepth::standard16},
      {"kitty's variables inside tmux",
       env_with(env("screen", "", "UTF-8"), {{"TMUX", "/tmp/t,1,0"}, {"KITTY_WINDOW_ID", "1"}}),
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

// The finer solid symbols only where a sign says the terminal draws them
// itself, and never on the word of an outer terminal's variables inside a
// multiplexer, which draws in whatever terminal it is attached to now.
TEST(TerminalProfile, SolidSymbolsOnlyWhereTheTerminalDrawsThem) {
  // Patterns are a set of bits compared for equality, so a terminal that is given one pattern too
  // many fails just like one that lacks one.
  constexpr CellPatterns sextants = symbol_patterns | pattern_bit(CellPattern::sextants);
  const TerminalAnswers none;
  // Starts from a complete attributes reply without sixel, as from a terminal that did answer. The
  // name is set directly, so it does not pass through the parser's cleaning or its length bound.
  const auto self_reported = [](const char* text) {
    TerminalAnswers a = parse_answers("\x1b[?62;22c");
    a.self_reported = text;
    return a;
  };
  struct Case {
    const char* what;
    TerminalEnvironment env;
    // A name the terminal gives itself outranks inherited variables: with VTE_VERSION set, "tmux
    // 3.3a" still gets no sextants. Versions compare by major number first, so Konsole 23.08
    // passes although 8 is below 12, and 22.08.3 does not. 22.120 is refused rather than read as
    // newer than 22.12. 8888888888888888888 fits a signed 64-bit integer but would overflow if
    // scaled by 100 for comparing.
    TerminalAnswers answers;
    CellPatterns patterns;
  };
  // A version variable has to be a number as a whole (7006x is none), new enough (7006 but not
  // 6800, 221203 but not 220800), and matched by TERM. The same VTE_VERSION of 7006 counts under
  // xterm-256color and not under plain xterm.
  const Case cases[] = {
      {"xterm", env("xterm-256color"), none, symbol_patterns},
      {"GNOME Terminal (VTE 0.70.6)", env_with(env("xterm-256color"), {{"VTE_VERSION", "7006"}}),
       none, sextants},
      {"VTE 0.68", env_with(env("xterm-256color"), {{"VTE_VERSION", "6800"}}), none,
       symbol_patterns},
      {"VTE_VERSION that is no number", env_with(env("xterm-256color"), {{"VTE_VERSION", "7006x"}}),
       none, symbol_patterns},
      // Another terminal started from one of those keeps its variables,
      // but gives its shell its own TERM.
      {"an xterm started from GNOME Terminal", env_with(env("xterm"), {{"VTE_VERSION", "7006"}}),
       none, symbol_patterns},
      {"st started from Konsole", env_with(env("st-256color"), {{"KONSOLE_VERSION", "221203"}}),
       none, symbol_patterns},
      {"urxvt started from kitty",
       env_with(env("rxvt-unicode-256color"), {{"KITTY_WINDOW_ID", "1"}}), none, symbol_patterns},
      {"Konsole 22.12.3", env_with(env("xterm-256color"), {{"KONSOLE_VERSION", "221203"}}), none,
       sextants},
      {"Konsole 22.08", env_with(env("xterm-256color"), {{"KONSOLE_VERSION", "220800"}}), none,
       symbol_patterns},
      {"foot", env("foot"), none, sextants},
      {"foot's direct-colour terminfo", env("foot-direct"), none, sextants},
      {"kitty by its window", env_with(env("xterm-256color"), {{"KITTY_WINDOW_ID", "3"}}), none,
       sextants},
      {"VTE's variable inside tmux",
       env_with(env("tmux-256color"), {{"VTE_VERSION", "7006"}, {"TMUX", "/tmp/t,1,0"}}), none,
       symbol_patterns},
      {"VTE's variable inside GNU screen",
       env_with(env("screen"), {{"VTE_VERSION", "7006"}, {"STY", "1.x"}}), none, symbol_patterns},
      {"VTE's variable with tmux's own answer", env_with(env("xterm"), {{"VTE_VERSION", "7006"}}),
       self_reported("tmux 3.3a"), symbol_patterns},
      {"foot by its answer, TERM changed", env("xterm-256color"), self_reported("foot(1.13.1)"),
       sextants},
      {"kitty by its answer", env("xterm-256color"), self_reported("kitty(0.26.5)"), sextants},
      {"xterm by its answer", env("xterm"), self_reported("XTerm(379)"), symbol_patterns},
      {"xterm started from GNOME Terminal, by its answer",
       env_with(env("xterm"), {{"VTE_VERSION", "7006"}}), self_reported("XTerm(379)"),
       symbol_patterns},
      {"an xterm started from Konsole", env_with(env("xterm"), {{"KONSOLE_VERSION", "221203"}}),
       self_reported("XTerm(379)"), symbol_patterns},
      {"Konsole by its answer", env_with(env("xterm-256color"), {{"KONSOLE_VERSION", "221203"}}),
       self_reported("Konsole 22.12.3"), sextants},
      {"Konsole 23 by its answer", env("xterm-256color"), self_reported("Konsole 23.08"), sextants},
      {"Konsole 22.08 by its answer", env("xterm-256color"), self_reported("Konsole 22.08.3"),
       symbol_patterns},
      {"Konsole without a version", env("xterm-256color"), self_reported("Konsole "),
       symbol_patterns},
      {"a version past any number", env("xterm-256color"),
       self_reported("Konsole 8888888888888888888.1"), symbol_patterns},
      {"a minor version of three digits", env("xterm-256color"), self_reported("Konsole 22.120"),
       symbol_patterns},
      {"VTE in a locale without UTF-8",
       env_with(env("xterm-256color", "", "ISO-8859-1"), {{"VTE_VERSION", "7006"}}), none,
       spaces_only},
  };
  for (const Case& c : cases)
    EXPECT_EQ(decide_profile(c.env, c.answers, 80, 24, {}).cells.patterns, c.patterns) << c.what;
}

// Where there is no alternate screen the picture stays after the key (and
// the user's lines were scrolled up before it); a terminal that answers
// nothing is not asked.
TEST(TerminalProfile, TerminalsWithoutAnAlternateScreen) {
  struct Case {
    const char* what;
    TerminalEnvironment env;
    TerminalAnswers answers;
    // Separate from being asked: mosh is recognised by its answer, so it has to be asked although
    // it turns out to have no such screen.
    bool alternate_screen;
    bool asked;
  };
  const TerminalAnswers none;
  // For Emacs the value of INSIDE_EMACS matters, not its presence: "28.2,term:0.96" means no
  // alternate screen and no query, "vterm" means both. The class 62 alone marks mosh; 62 with
  // attributes, or with kitty's empty field after it, must not.
  const Case cases[] = {
      {"xterm", env("xterm"), parse_answers("\x1b[?64;4c"), true, true},
      {"Emacs's term", env("eterm-color"), none, false, false},
      {"Emacs's plain eterm", env("eterm"), none, false, false},
      {"Emacs's term with TERM changed",
       env_with(env("xterm"), {{"INSIDE_EMACS", "28.2,term:0.96"}}), none, false, false},
      {"Emacs's vterm has one", env_with(env("xterm-256color"), {{"INSIDE_EMACS", "vterm"}}), none,
       true, true},
      {"mosh, by its answer", env("xterm-256color"), parse_answers("\x1b[?62c"), false, true},
      {"a VT220 with attributes is no mosh", env("xterm"), parse_answers("\x1b[?62;22c"), true,
       true},
      // kitty's own answer: the class 62 and an empty field.
      {"kitty is no mosh", env("xterm-kitty"), parse_answers("\x1b[?62;c"), true, true},
      {"GNU screen, whose alternate screen is off by default",
       env_with(env("screen"), {{"STY", "1.x"}}), none, false, false},
  };
  for (const Case& c : cases) {
    const TerminalProfile p = decide_profile(c.env, c.answers, 80, 24, {});
    EXPECT_TRUE(p.draws) << c.what;
    EXPECT_EQ(p.alternate_screen, c.alternate_screen) << c.what;
    // An empty query is how terminal_query says that the terminal is not to be asked.
    EXPECT_EQ(!terminal_query(c.env).empty(), c.asked) << c.what;
  }
}

// The environment is read for every variable a sign names, and for those
// alone; the character set from the locale's name.
TEST(TerminalEnvironmentReader, ReadsEachVariableTheSignsName) {
  const std::vector<std::string_view> names = sign_variables();
  // With no names the loops below would pass without checking anything, and names.front() would be
  // undefined.
  ASSERT_FALSE(names.empty());
  std::vector<std::pair<std::string, std::string>> saved;
  for (std::string_view n : names) {
    const std::string name(n);
    // The value is copied before setenv, which may invalidate the pointer getenv gave. Variables
    // that were not set are not recorded, so they end up unset again.
    if (const char* v = getenv(name.c_str())) saved.emplace_back(name, v);
    // Each variable gets a text with its own name in it, so a value stored under the wrong name
    // shows up.
    ASSERT_EQ(setenv(name.c_str(), ("value of " + name).c_str(), 1), 0);
  }
  ASSERT_EQ(setenv("KVT_NOT_A_SIGN", "1", 1), 0);
  const char* lc_all = getenv("LC_ALL");
  // Copied for the same reason; after the setenv below, lc_all serves just to tell whether the
  // variable was set at all.
  const std::string saved_lc_all = lc_all ? lc_all : "";
  // LC_ALL outranks LC_CTYPE and LANG, so the locale the tests are run in cannot change the
  // result. The character set is what lies between the dot and the @.
  ASSERT_EQ(setenv("LC_ALL", "de_DE.ISO-8859-15@euro", 1), 0);
  // No open file has the descriptor -1, so no terminal is found through it, yet the variables and
  // the character set are still read.
  const TerminalEnvironment e = read_environment(-1);
  for (std::string_view n : names) {
    const std::string name(n);
    EXPECT_EQ(e.variable(name), "value of " + name) << name;
    unsetenv(name.c_str());
  }
  EXPECT_FALSE(e.has("KVT_NOT_A_SIGN"));
  // Equal counts show that nothing beyond the names was taken in. They also rule out a name listed
  // twice, since the map holds it once.
  EXPECT_EQ(e.variables.size(), names.size());
  EXPECT_EQ(e.codeset, "ISO-8859-15");
  EXPECT_FALSE(e.has_terminal);
  // Unset is not set to "".
  EXPECT_FALSE(read_environment(-1).has(names.front()));
  // Comes after the second read_environment, which needs the names unset.
  for (const auto& [name, value] : saved) setenv(name.c_str(), value.c_str(), 1);
  unsetenv("KVT_NOT_A_SIGN");
  if (lc_all)
    setenv("LC_ALL", saved_lc_all.c_str(), 1);
  else
    unsetenv("LC_ALL");
}

// The manual's ENVIRONMENT names every variable a sign reads.
TEST(TerminalEnvironmentReader, TheManualNamesEachVariable) {
  std::ifstream page(KVTVIEW_MAN_PATH);
  std::string line, section;
  bool in_environment = false;
  while (std::getline(page, line)) {
    // Each .SH heading decides anew, so collecting stops at the next section. Subsections start
    // with .SS and do not end it. The heading has to match to the last character.
    if (line.starts_with(".SH ")) in_environment = line == ".SH ENVIRONMENT";
    if (in_environment) section += line + "\n";
  }
  // Also catches a page that could not be opened, which yields no lines; the path is printed for
  // that case.
  ASSERT_FALSE(section.empty()) << KVTVIEW_MAN_PATH;
  // The word boundaries keep TERM from being found inside COLORTERM. They act on the page's
  // source, so a name written straight after a font escape, as in \fBTERM, does not match either:
  // the B counts as part of the word.
  for (std::string_view name : sign_variables())
    EXPECT_TRUE(std::regex_search(section, std::regex("\\b" + std::string(name) + "\\b")))
        << name << " is not in the manual's ENVIRONMENT";
}

TEST(TerminalProfile, QueriesOnlyWhereItIsSafe) {
  struct Case {
    const char* what;
    TerminalEnvironment env;
    bool asks;
    // Looked at only when asks is true, since an empty query has nothing in it to check.
    bool asks_kitty;
  };
  auto with = [](TerminalEnvironment e, auto change) {
    change(e);
    return e;
  };
  // KITTY_WINDOW_ID is inherited by whatever is started from kitty, so it brings the graphics
  // query under xterm-256color but not under plain xterm or inside tmux.
  const Case cases[] = {
      {"xterm", env("xterm"), true, false},
      {"kitty by TERM", env("xterm-kitty"), true, true},
      {"kitty by its window id", env_with(env("xterm-256color"), {{"KITTY_WINDOW_ID", "1"}}), true,
       true},
      {"an xterm started from kitty", env_with(env("xterm"), {{"KITTY_WINDOW_ID", "1"}}), true,
       false},
      {"a background job", with(env("xterm"), [](auto& e) { e.foreground = false; }), false, false},
      {"no terminal", with(env("xterm"), [](auto& e) { e.has_terminal = false; }), false, false},
      {"dumb", env("dumb"), false, false},
      {"Linux console", env("linux"), false, false},
      {"GNU screen", env_with(env("screen"), {{"STY", "1.x"}}), false, false},
      {"tmux, inside kitty",
       env_with(env("tmux-256color"), {{"TMUX", "/tmp/t,1,0"}, {"KITTY_WINDOW_ID", "1"}}), true,
       false},
  };
  for (const Case& c : cases) {
    std::string q = terminal_query(c.env);
    EXPECT_EQ(!q.empty(), c.asks) << c.what;
    if (q.empty()) continue;
    // Replies come back in the order of the questions, so once the attributes arrive, what was
    // asked before them has been answered or will not be. A question placed after the sentinel
    // could still be open when the wait ends.
    EXPECT_TRUE(q.ends_with("\x1b[c")) << c.what << ": the sentinel comes last";
    EXPECT_EQ(q.find("\x1b_G") != std::string::npos, c.asks_kitty) << c.what;
  }
}

TEST(TerminalProfile, CellSizeFromTheBestSourceThereIs) {
  TerminalEnvironment e = env("xterm");
  // The cell's own reply wins: the window would give 1000 / 80 = 12 and the tty's {1, 1} nothing
  // usable, so 13 can have come from nowhere else.
  EXPECT_EQ(decide_profile(e, parse_answers("\x1b[6;13;6t\x1b[4;1000;1000t"), 200, 80, {1, 1})
                .cell_pixels.height,
            13);
  // Without a cell reply the window's is divided by the grid: 1200 / 200 columns = 6.
  EXPECT_EQ(decide_profile(e, parse_answers("\x1b[4;1040;1200t"), 200, 80, {}).cell_pixels.width,
            6);
  // With no replies the tty's pixels are divided instead: 1200 / 80 rows = 15. With no source at
  // all the size stays zero, meaning unknown.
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
  // The grid is 200 by 80, so a window of 1200 by 1040 gives cells of 6 by 13, and a tty of 1600
  // by 1200 gives 8 by 15. One side out of bounds drops both, as in the cell 8 wide and 600 high.
  // With 65535 pixels a cell would be 327 by 819, and no size is left. The image limit is judged
  // by itself: refusing it leaves the cell at 6 by 13.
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
