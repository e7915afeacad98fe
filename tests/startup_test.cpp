// The start-up as a user meets it: the built programs run in a folder of
// their own, their console bytes and exit statuses compared exactly.
#include "startup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <sstream>

#include "maker_run.h"
#include "real_machine/real_machine.h"
#include "support/failing_file_system.h"
#include "support/fonts.h"
#include "support/run_program.h"
#include "support/scripted_machine.h"
#include "support/temp_dir.h"
#include "system/platform.h"
#include "viewer_run.h"

namespace kvt {
namespace {

using test::ProgramRun;
using test::TempDir;

const std::string viewer_path = KVTVIEW_PATH;
const std::string maker_path = KVTGEN_PATH;

// The line ends are uneven on purpose of the comparison: a bare \n follows \r\n before the usage
// and before the description, and the tests compare every byte.
std::string banner(const std::string& name, const std::string& description) {
  return "\r\n" + name + " Version 1.0\r\nA tool for KVT bitmap font files\r\n\nUsage: " + name +
         " <filename>\r\n\n" + description + "\r\n";
}

// Reads until end of file, which a pipe reports only once all its write ends are closed; a caller
// that keeps one open would wait here forever.
std::string read_all(int fd) {
  std::string s;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<std::size_t>(n));
  return s;
}

TEST(StartUp, MessagesAndStatusesOfTheBuiltPrograms) {
  TempDir dir;
  test::write_bytes(dir / "Font.Kvt", test::make_font(8, 8, 95, 32));
  // Differs from a font in its fourth byte, where the mark KVT is followed by a zero, so it is
  // found and read but refused.
  test::write_bytes(dir / "plain.kvt", {'K', 'V', 'T', '!', 8, 8, 95, 32});
  const std::string view_banner = banner("KVTVIEW", "     Shows a KVT file");
  const std::string make_banner = banner("KVTGEN", "     Makes a KVT file");
  struct Case {
    std::vector<std::string> argv;
    std::string out;
    int status;
  };
  // A name of blanks or an empty one counts as no name. Messages show the name in capitals with
  // the tool's extension added, even after another extension: missing.pk becomes MISSING.PK.KVT.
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
  // Opens the folder to other users, so that the file's own mode is what decides the result.
  chmod(dir.path().c_str(), 0755);
  test::write_bytes(dir / "font.kvt", test::make_font(8, 8, 95, 32));
  // Everyone may read the file and still the viewer reports it as not found: it needs write
  // permission too, though it only shows the font.
  chmod((dir / "font.kvt").c_str(), 0444);
  ProgramRun run{{viewer_path, "font"}, dir.path().string(), ""};
  // Root passes the permission checks, so the mode would have no effect on a run as root.
  run.run_as_nobody = true;
  test::ProgramResult r = test::run_program(run);
  EXPECT_EQ(r.out, "File not found: FONT.KVT");
  EXPECT_EQ(r.exit_status, 1);
}

#ifndef KVT_SANITIZED
// Raises the limit one MiB at a time until the program starts but cannot get its buffer. Sanitized
// builds leave this out, since a sanitizer may reserve far more address space than these limits
// allow.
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
      // The shift turns MiB into bytes: 2 becomes 2,097,152.
      run.address_space_limit = limit_mib << 20;
      test::ProgramResult r = test::run_program(run);
      if (r.out.empty() && r.exit_status != 0) continue;  // too little even to start
      // The buffer fitted, so higher limits would only succeed as well, and the search ends
      // without a find.
      if (r.exit_status == 0) break;
      EXPECT_EQ(r.out, "Not enough memory!");
      EXPECT_EQ(r.exit_status, 1);
      found = true;
    }
    if (!found) not_found += " " + tool;
  }
  // Whether such a limit exists depends on how much the system's loader and libraries take, so its
  // absence skips the test and does not fail it.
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

  // The same machine runs twice and its console text adds up, so the banner has to go before the
  // next comparison.
  m.console.clear();
  m.tail = "font";
  EXPECT_EQ(run_viewer(m), 1);
  EXPECT_EQ(m.console, "Not enough memory!");
  // The events are not cleared between the runs, so this covers both of them.
  EXPECT_TRUE(m.events.empty()) << "no file may be touched without a buffer";
}

TEST(StartUp, AFailingReadEndsTheRunInsteadOfUsingPartOfTheFile) {
  // A process's own memory opens for reading and writing, but reading it
  // from offset 0 fails.
  TempDir dir;
  // The link resolves in the process that opens it, so kvtgen meets its own memory.
  ASSERT_EQ(symlink("/proc/self/mem", (dir / "mem.fnt").c_str()), 0);
  ProgramRun run{{maker_path, "mem"}, dir.path().string(), "\r\r\r\r"};
  test::ProgramResult r = test::run_program(run);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, "");
  // Only the start is pinned; the system's reason after the colon is left open.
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
  // The buffer has its full size whatever the file's, so code reading header fields stays inside
  // it. Here offset 2 is the first byte past the file, and both it and the buffer's last byte must
  // be zero.
  EXPECT_EQ(f->buffer.size(), work_buffer_size());
  EXPECT_EQ(f->buffer.data()[2], 0);
  EXPECT_EQ(f->buffer.data()[work_buffer_size() - 1], 0);
}

// The real machine with its file calls through a file system that fails
// one of them: a failure at the open, the lock or the read ends the run
// with its message and status, before the first prompt, and nothing is
// written. A file system without locks is no failure.
TEST(StartUp, AFailingOpenLockOrReadIsToldAndNothingIsWritten) {
  // Which openat call has to fail: with O_PATH the first only looks at the file and the second
  // opens it for reading; without it the first does the reading.
  const int open_for_reading = KVT_HAVE_O_PATH ? 2 : 1;  // after the look at its kind
  struct Case {
    bool maker;
    test::Call call;
    int err;
    int nth;
    std::string out, err_text;
    int status;
    const char* on_disk = "font";  // the font's name, its extension added
  };
  // Only the ENOLCK case ends with status 0. Its output text is a label that is not compared, as
  // the checks below look for the first prompt instead.
  const Case cases[] = {
      {true, test::Call::openat, EACCES, open_for_reading, "File not found: FONT.FNT", "", 1},
      {false, test::Call::openat, EACCES, open_for_reading, "File not found: FONT.KVT", "", 1},
      {true, test::Call::flock, EWOULDBLOCK, 1, "",
       "kvtgen: FONT.FNT is being rewritten by another kvtgen; try again once it has finished\n",
       1},
      {true, test::Call::flock, ENOLCK, 1, "(the prompts)", "", 0},
      {true, test::Call::read, EIO, 1, "", "kvtgen: cannot read FONT.FNT: Input/output error\n", 1},
      {false, test::Call::read, EIO, 1, "", "kvtview: cannot read FONT.KVT: Input/output error\n",
       1},
      // A name found only by reading its folder.
      {true, test::Call::read_folder, EIO, 1, "File not found: FONT.FNT", "", 1, "Font"},
      {false, test::Call::read_folder, EIO, 1, "File not found: FONT.KVT", "", 1, "Font"},
  };
  // The tools run inside this process and open names relative to the current folder, which belongs
  // to the whole process, so it is put back after each run.
  const auto cwd = std::filesystem::current_path();
  for (const Case& c : cases) {
    SCOPED_TRACE((std::ostringstream()
                  << (c.maker ? "kvtgen, " : "kvtview, ") << c.call << " " << std::strerror(c.err))
                     .str());
    TempDir dir;
    const std::string font = dir / (std::string(c.on_disk) + (c.maker ? ".fnt" : ".kvt"));
    const auto bytes = c.maker ? test::counting_bytes(760) : test::make_font(8, 8, 95, 32);
    test::write_bytes(font, bytes);
    std::filesystem::current_path(dir.path());
    int in[2], out[2], err[2];
    // The single bar, unlike ||, calls pipe all three times; the result is 0 only if each call
    // returned 0.
    ASSERT_EQ(pipe(in) | pipe(out) | pipe(err), 0);
    ASSERT_EQ(write(in[1], "\r\r\r\r", 4), 4);
    // With the write end closed, the tool meets end of input after the four returns and cannot
    // wait for more.
    close(in[1]);
    int status;
    {
      std::string arg0 = c.maker ? "kvtgen" : "kvtview", arg1 = "font";
      char* argv[] = {arg0.data(), arg1.data(), nullptr};
      // Declared before the machine that uses it, so it is destroyed after it.
      test::FailingFileSystem fs;
      fs.fail(c.call, c.err, c.nth);
      RealMachine m(2, argv, nullptr, in[0], out[1], err[1]);
      m.use_file_system(fs);
      status = c.maker ? run_maker(m) : run_viewer(m);
    }
    std::filesystem::current_path(cwd);
    // Closing the write ends lets read_all reach end of file. Nobody reads during the run, so all
    // output has to fit in the pipes' buffers.
    for (int fd : {in[0], out[1], err[1]}) close(fd);
    EXPECT_EQ(status, c.status);
    const std::string shown = read_all(out[0]);
    if (c.status == 0) {
      EXPECT_EQ(shown.rfind("\n\rWidth: ", 0), 0u) << shown;
    } else {
      EXPECT_EQ(shown, c.out);
    }
    EXPECT_EQ(read_all(err[0]), c.err_text);
    for (int fd : {out[0], err[0]}) close(fd);
    if (c.status == 0) {
      // The 16-byte header and the 760 glyph bytes: the rewrite went through without a lock.
      EXPECT_EQ(test::read_bytes(font).size(), 776u);
    } else {
      EXPECT_EQ(test::read_bytes(font), bytes);
    }
    // Only the font may be in the folder, so a new file left beside it fails the test, after a
    // success as after a failure.
    EXPECT_EQ(test::list_folder(dir.path().string()).size(), 1u);
  }
}

}  // namespace
}  // namespace kvt
