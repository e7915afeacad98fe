// How the built tools meet a console that is not what they expect: standard
// descriptors that are closed, and file names whose bytes a terminal would
// take as commands.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <initializer_list>

#include "maker_run.h"
#include "real_machine/real_machine.h"
#include "support/fonts.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "viewer_run.h"
#include "visible_name.h"

namespace kvt {
namespace {

using test::ProgramRun;
using test::TempDir;

TEST(Console, ClosedStandardDescriptorsEndTheRunAsUsual) {
  struct Case {
    const char* what;
    std::string tool;
    std::vector<int> closed;
    std::string input;
    int status;
    bool font_made;
    std::string err_part;
  };
  const Case cases[] = {
      // Closed input is ended input: the maker gives up, the viewer takes it as its key.
      {"maker, no input", KVTGEN_PATH, {0}, "", 1, false, "input ended before the last value"},
      {"viewer, no input", KVTVIEW_PATH, {0}, "", 0, false, ""},
      {"maker, no output", KVTGEN_PATH, {1}, "\r\r\r\r", 0, true, ""},
      {"maker, no error output", KVTGEN_PATH, {2}, "\r\r\r\r", 0, true, ""},
      {"maker, none of the three", KVTGEN_PATH, {0, 1, 2}, "", 1, false, ""},
      // No terminal here: the viewer says so, and the end of input is its key.
      {"viewer, no output",
       KVTVIEW_PATH,
       {1},
       "",
       0,
       false,
       "kvtview: this terminal cannot show the screen\n"},
      {"viewer, no error output", KVTVIEW_PATH, {2}, "", 0, false, ""},
      {"viewer, none of the three", KVTVIEW_PATH, {0, 1, 2}, "", 0, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const auto raw = test::counting_bytes(760);
    test::write_bytes(dir / "font.fnt", raw);
    const auto font_kvt = test::make_font(8, 8, 95, 32);
    test::write_bytes(dir / "font.kvt", font_kvt);
    ProgramRun run{{c.tool, "font"}, dir.path().string(), c.input};
    run.closed_fds = c.closed;
    test::ProgramResult r = test::run_program(run);
    EXPECT_EQ(r.signal, 0) << "a hang shows as SIGKILL";
    EXPECT_EQ(r.exit_status, c.status);
    EXPECT_NE(r.err.find(c.err_part), std::string::npos) << r.err;
    auto font = test::read_bytes(dir / "font.fnt");
    EXPECT_EQ(font.size(), c.font_made ? 16u + 760u : raw.size());
    // A font opened on a closed descriptor's number would take what is written there.
    EXPECT_EQ(test::read_bytes(dir / "font.kvt"), font_kvt);
  }
}

TEST(Console, VisibleNameEscapesWhatATerminalWouldObey) {
  const std::pair<std::string, std::string> cases[] = {
      {"FONT.KVT", "FONT.KVT"},
      {"\x1b]2;OWNED\x07.KVT", "\\e]2;OWNED\\a.KVT"},
      {"\x1b[3J\x1b[2J.KVT", "\\e[3J\\e[2J.KVT"},
      {std::string("A\0\x01\b\t\n\v\f\r\x1f\x7f", 11), "A\\x00\\x01\\b\\t\\n\\v\\f\\r\\x1f\\x7f"},
      {"\x9b"
       "31m",
       "\\x9b31m"},  // C1 CSI, alone
      {"\xc2\x9b"
       "31m",
       "\\xc2\\x9b31m"},  // the same as a UTF-8 character
      // The ends of the C1 range, alone and as UTF-8, and the first past it.
      {"\x80\x9f\xa0", "\\x80\\x9f\xa0"},
      {"\xc2\x80\xc2\x9f\xc2\xa0", "\\xc2\\x80\\xc2\\x9f\xc2\xa0"},
      {"\xc3\xa9T\xc3\x89\xe2\x82\xac", "\xc3\xa9T\xc3\x89\xe2\x82\xac"},  // éTÉ€ stay
      {"\xe9T\xff\xa0", "\xe9T\xff\xa0"},  // Latin-1 bytes, not controls, stay
      {"\xe2\x82", "\xe2\\x82"},           // a cut character: its C1-range byte
      {"A\\B.KVT", "A\\\\B.KVT"},          // so the form reads back one way
      // The bidirectional controls, each of them, and their neighbours.
      {"\xe2\x80\xaeTVK.\xe2\x80\xac", "\\xe2\\x80\\xaeTVK.\\xe2\\x80\\xac"},
      {"\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xad", "\\xe2\\x80\\xaa\\xe2\\x80\\xab\\xe2\\x80\\xad"},
      {"\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9",
       "\\xe2\\x81\\xa6\\xe2\\x81\\xa7\\xe2\\x81\\xa8\\xe2\\x81\\xa9"},
      // The marks and the line and paragraph separators, which move text as
      // invisibly.
      {"\xe2\x80\x8e\xe2\x80\x8f", "\\xe2\\x80\\x8e\\xe2\\x80\\x8f"},  // U+200E, U+200F
      {"a\xd8\x9c"
       "b",
       "a\\xd8\\x9c"
       "b"},                                                           // U+061C
      {"\xe2\x80\xa8\xe2\x80\xa9", "\\xe2\\x80\\xa8\\xe2\\x80\\xa9"},  // U+2028, U+2029
      // Their neighbours, which do not.
      {"\xe2\x80\x8d\xe2\x80\x90\xd8\x9b\xd8\x9d\xe2\x80\xa7",
       "\xe2\x80\x8d\xe2\x80\x90\xd8\x9b\xd8\x9d\xe2\x80\xa7"},
      {"\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa", "\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa"},
  };
  for (const auto& [name, shown] : cases) EXPECT_EQ(visible_name(name), shown) << name;
}

// The real machine decides by what its output is: a terminal sees the
// escaped form, a pipe the bytes exactly.
TEST(Console, NamesAreEscapedOnlyWhereTheOutputIsATerminal) {
  TempDir dir;
  const std::string name = "\x1b]2;owned\x07";
  test::write_bytes(dir / (std::string("\x1b]2;OWNED\x07") + ".FNT"), test::counting_bytes(760));
  const std::filesystem::path cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());  // the tools take names from the working folder

  int pty = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(pty, 0);
  ASSERT_EQ(grantpt(pty), 0);
  ASSERT_EQ(unlockpt(pty), 0);
  int terminal = open(ptsname(pty), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  termios raw{};
  tcgetattr(terminal, &raw);
  cfmakeraw(&raw);  // no CR added before LF: the bytes as written
  tcsetattr(terminal, TCSANOW, &raw);
  auto take = [](int fd) {
    std::string got;
    char buf[4096];
    fcntl(fd, F_SETFL, O_NONBLOCK);
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
      got.append(buf, static_cast<std::size_t>(n));
    return got;
  };

  // Each stream is decided for itself: a message is escaped where its own
  // stream is a terminal, whatever the other one is.
  struct Case {
    const char* what;
    bool maker;
    bool out_on_terminal, err_on_terminal;
    std::string out, err;  // all that each stream shows
  };
  const std::string raw_name = "\x1b]2;OWNED\x07", escaped = "\\e]2;OWNED\\a";
  const std::string prompt = "\n\rWidth: 0008\b\b\b\b";
  auto input_ended = [](const std::string& shown) {
    return "\nkvtgen: input ended before the last value was accepted; " + shown +
           ".FNT is unchanged\n";
  };
  const Case cases[] = {
      {"not found, to a pipe", false, false, false, "File not found: " + raw_name + ".KVT", ""},
      {"not found, to a terminal", false, true, true, "File not found: " + escaped + ".KVT", ""},
      {"not found, to a pipe, errors to a terminal", false, false, true,
       "File not found: " + raw_name + ".KVT", ""},
      {"our own message, to a pipe", true, false, false, prompt, input_ended(raw_name)},
      {"our own message, to a terminal", true, true, true, prompt, input_ended(escaped)},
      {"our own message, to a terminal, output to a pipe", true, false, true, prompt,
       input_ended(escaped)},
      {"our own message, to a pipe, output to a terminal", true, true, false, prompt,
       input_ended(raw_name)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int in[2], out[2], err[2];
    ASSERT_EQ(pipe(in) | pipe(out) | pipe(err), 0);
    close(in[1]);  // no keys: the maker ends at its first prompt
    {
      std::string arg0 = "tool", arg1 = name;
      char* argv[] = {arg0.data(), arg1.data(), nullptr};
      RealMachine m(2, argv, nullptr, in[0], c.out_on_terminal ? terminal : out[1],
                    c.err_on_terminal ? terminal : err[1]);
      EXPECT_EQ(c.maker ? run_maker(m) : run_viewer(m), 1);
    }
    for (int fd : {in[0], out[1], err[1]}) close(fd);
    const std::string on_terminal = take(pty), on_out = take(out[0]), on_err = take(err[0]);
    for (int fd : {out[0], err[0]}) close(fd);
    // The terminal shows what went to it in the order written: output first.
    EXPECT_EQ(on_terminal, (c.out_on_terminal ? c.out : "") + (c.err_on_terminal ? c.err : ""));
    EXPECT_EQ(on_out, c.out_on_terminal ? "" : c.out);
    EXPECT_EQ(on_err, c.err_on_terminal ? "" : c.err);
  }
  close(terminal);
  close(pty);
  std::filesystem::current_path(cwd);
}

}  // namespace
}  // namespace kvt
