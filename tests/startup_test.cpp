// The start-up as a user meets it: the built programs run in a folder of
// their own, their console bytes and exit statuses compared exactly.
#include "startup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/fonts.h"
#include "support/run_program.h"
#include "support/scripted_machine.h"
#include "support/temp_dir.h"
#include "viewer_run.h"

namespace kvt {
namespace {

using test::ProgramRun;
using test::TempDir;

const std::string viewer_path = KVTVIEW_PATH;
const std::string maker_path = KVTGEN_PATH;

std::string banner(const std::string& name, const std::string& description) {
  return "\r\n" + name + " Version 1.0\r\nA tool for KVT bitmap font files\r\n\nUsage: " + name +
         " <filename>\r\n\n" + description + "\r\n";
}

TEST(StartUp, MessagesAndStatusesOfTheBuiltPrograms) {
  TempDir dir;
  test::write_bytes(dir / "Font.Kvt", test::make_font(8, 8, 95, 32));
  test::write_bytes(dir / "plain.kvt", {'K', 'V', 'T', '!', 8, 8, 95, 32});
  const std::string view_banner = banner("KVTVIEW", "     Shows a KVT file");
  const std::string make_banner = banner("KVTGEN", "     Makes a KVT file");
  struct Case {
    std::vector<std::string> argv;
    std::string out;
    int status;
  };
  const Case cases[] = {
      {{viewer_path}, view_banner, 1},
      {{maker_path}, make_banner, 1},
      {{viewer_path, "   "}, view_banner, 1},
      {{maker_path, "", ""}, make_banner, 1},
      {{viewer_path, "missing"}, "File not found: MISSING.KVT", 1},
      {{maker_path, "missing"}, "File not found: MISSING.FNT", 1},
      {{viewer_path, "a$b"}, "File not found: A$B.KVT", 1},  // "$" ends nothing here
      {{viewer_path, "missing.pk"}, "File not found: MISSING.PK.KVT", 1},
      {{viewer_path, "plain"}, "Invalid file", 1},
      {{viewer_path, "font"}, "", 0},                // found as Font.Kvt
      {{viewer_path, "font.kvt", "second"}, "", 0},  // only the first word counts
  };
  for (const Case& c : cases) {
    ProgramRun run{c.argv, dir.path().string(), ""};
    test::ProgramResult r = test::run_program(run);
    std::string shown = c.argv.size() > 1 ? c.argv[1] : "(no name)";
    EXPECT_EQ(r.out, c.out) << c.argv[0] << " " << shown;
    EXPECT_EQ(r.exit_status, c.status) << c.argv[0] << " " << shown;
  }
}

TEST(StartUp, ReadOnlyFileIsNotFoundForAnOrdinaryUser) {
  TempDir dir;
  chmod(dir.path().c_str(), 0755);
  test::write_bytes(dir / "font.kvt", test::make_font(8, 8, 95, 32));
  chmod((dir / "font.kvt").c_str(), 0444);
  ProgramRun run{{viewer_path, "font"}, dir.path().string(), ""};
  run.run_as_nobody = true;
  test::ProgramResult r = test::run_program(run);
  EXPECT_EQ(r.out, "File not found: FONT.KVT");
  EXPECT_EQ(r.exit_status, 1);
}

#ifndef KVT_SANITIZED
TEST(StartUp, NotEnoughMemoryFromTheBuiltProgram) {
  TempDir dir;
  test::write_bytes(dir / "font.kvt", test::make_font(8, 8, 95, 32));
  test::write_bytes(dir / "font.fnt", test::counting_bytes(760));
  std::string not_found;  // the tools for which no limit was found
  for (const std::string& tool : {viewer_path, maker_path}) {
    SCOPED_TRACE(tool);
    bool found = false;
    // Enough to start, too little for the work buffer beside it.
    for (long limit_mib = 2; limit_mib <= 32 && !found; ++limit_mib) {
      ProgramRun run{{tool, "font"}, dir.path().string(), "\r\r\r\r"};
      run.address_space_limit = limit_mib << 20;
      test::ProgramResult r = test::run_program(run);
      if (r.out.empty() && r.exit_status != 0) continue;  // too little even to start
      if (r.exit_status == 0) break;
      EXPECT_EQ(r.out, "Not enough memory!");
      EXPECT_EQ(r.exit_status, 1);
      found = true;
    }
    if (!found) not_found += " " + tool;
  }
  if (!not_found.empty())
    GTEST_SKIP() << "no address space limit between starting and allocating found here for"
                 << not_found;
}
#endif

TEST(StartUp, BannerComesBeforeAnyAllocation) {
  TempDir dir;
  ScriptedMachine m(dir.path().string());
  m.no_memory = true;
  EXPECT_EQ(run_viewer(m), 1);
  EXPECT_EQ(m.console, banner("KVTVIEW", "     Shows a KVT file"));

  m.console.clear();
  m.tail = "font";
  EXPECT_EQ(run_viewer(m), 1);
  EXPECT_EQ(m.console, "Not enough memory!");
  EXPECT_TRUE(m.events.empty()) << "no file may be touched without a buffer";
}

TEST(StartUp, AFailingReadEndsTheRunInsteadOfUsingPartOfTheFile) {
  // A process's own memory opens for reading and writing, but reading it
  // from offset 0 fails.
  TempDir dir;
  ASSERT_EQ(symlink("/proc/self/mem", (dir / "mem.fnt").c_str()), 0);
  ProgramRun run{{maker_path, "mem"}, dir.path().string(), "\r\r\r\r"};
  test::ProgramResult r = test::run_program(run);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("kvtgen: cannot read MEM.FNT: ", 0), 0u) << r.err;
}

TEST(StartUp, FileShorterThanItsHeaderReadsZerosBeyond) {
  TempDir dir;
  test::write_bytes(dir / "tiny.kvt", {'K', 'V'});
  ScriptedMachine m(dir.path().string());
  m.tail = "tiny";
  std::optional<LoadedFile> f = load_file(m, viewer_tool);
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(f->size, 2u);
  EXPECT_EQ(f->buffer.size(), work_buffer_size());
  EXPECT_EQ(f->buffer.data()[2], 0);
  EXPECT_EQ(f->buffer.data()[work_buffer_size() - 1], 0);
}

}  // namespace
}  // namespace kvt
