// The test harness's own promises: no test can reach the terminal the run
// was typed in, X servers started side by side never meet, and a test that
// cannot run fails under the test command.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/xvfb_terminal.h"

namespace kvt {
namespace {

// Run as test.sh runs the release build's tests (tools/in-own-terminal.py,
// a terminal of their own), ctest hands this process that terminal: the
// tests' main gave it up, and standard input with it.
TEST(TestHarness, TestsHaveNoTerminalToReach) {
  const int tty = open("/dev/tty", O_RDWR | O_NOCTTY);
  if (tty >= 0) close(tty);
  EXPECT_LT(tty, 0) << "the test can open its controlling terminal";
  EXPECT_FALSE(isatty(STDIN_FILENO)) << "the test's standard input is a terminal";
}

// GoogleTest's mark of a skipped test, never in this test's own output as
// it is: ctest takes a test whose output holds it for skipped, failed or not.
const std::string skip_mark = std::string("[  SKIPPED") + " ]";

// As tests running side by side start them: each X server on a display of
// its own, none refused for a number another took.
TEST(TestHarness, XServersStartedSideBySideEachGetADisplayOfTheirOwn) {
  constexpr int servers = 8;
  std::vector<std::unique_ptr<test::XvfbDisplay>> displays(servers);
  std::vector<std::thread> starts;
  starts.reserve(servers);
  for (auto& display : displays)
    starts.emplace_back([&display] { display = std::make_unique<test::XvfbDisplay>(64, 64); });
  for (std::thread& start : starts) start.join();
  std::set<std::string> names;
  for (const auto& display : displays) {
    ASSERT_FALSE(display->not_installed()) << display->failure();
    EXPECT_TRUE(display->running()) << display->failure();
    if (display->running()) names.insert(display->name());
  }
  EXPECT_EQ(names.size(), static_cast<std::size_t>(servers));
}

// The inner run's output as this test shows it.
std::string shown(std::string out) {
  for (std::size_t at; (at = out.find(skip_mark)) != std::string::npos;)
    out.replace(at, skip_mark.size(), "[ skipped ]");
  return out;
}

// tmux missing (PATH finds none): the terminal tests skip with the reason
// in a plain ctest run, and fail with it under the test command.
TEST(TestHarness, ATestWhoseTerminalCannotStartFailsUnderTheTestCommand) {
  test::TempDir empty;
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  for (bool required : {false, true}) {
    SCOPED_TRACE(required ? "required" : "not required");
    test::ProgramRun run;
    run.argv = {"/usr/bin/env", "PATH=" + empty.path().string(),
                std::string("KVT_REQUIRE_EVERY_TOOL=") + (required ? "1" : "0"), self,
                "--gtest_filter=MakerInTerminal.*"};
    test::ProgramResult r = run_program(run);
    EXPECT_NE(r.out.find("tmux is not installed"), std::string::npos) << shown(r.out) << r.err;
    EXPECT_EQ(r.out.find("[  PASSED  ] 0 tests") != std::string::npos &&
                  r.out.find(skip_mark) != std::string::npos,
              !required)
        << shown(r.out);
    EXPECT_EQ(r.exit_status, required ? 1 : 0) << shown(r.out) << r.err;
  }
}

}  // namespace
}  // namespace kvt
