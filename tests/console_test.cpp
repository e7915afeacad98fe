// How the built tools meet a console that is not what they expect: standard
// descriptors that are closed, and file names whose bytes a terminal would
// take as commands.
#include <gtest/gtest.h>

#include "support/fonts.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const auto raw = test::counting_bytes(760);
    test::write_bytes(dir / "font.fnt", raw);
    test::write_bytes(dir / "font.kvt", test::make_font(8, 8, 95, 32));
    ProgramRun run{{c.tool, "font"}, dir.path().string(), c.input};
    run.closed_fds = c.closed;
    test::ProgramResult r = test::run_program(run);
    EXPECT_EQ(r.signal, 0) << "a hang shows as SIGKILL";
    EXPECT_EQ(r.exit_status, c.status);
    EXPECT_NE(r.err.find(c.err_part), std::string::npos) << r.err;
    auto font = test::read_bytes(dir / "font.fnt");
    EXPECT_EQ(font.size(), c.font_made ? 16u + 760u : raw.size());
  }
}

}  // namespace
}  // namespace kvt
