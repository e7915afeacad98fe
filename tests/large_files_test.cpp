// Large files and 64-bit time, which a 32-bit build has only when it asks
// for them (cmake/platform.cmake does): the built programs on a font in a
// folder whose offsets need 64 bits, on a font over 2 GiB and on one dated
// after 2038. The machine's own tools make the big and the late file, so
// that the test's own types cannot make the case a smaller one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>

#include "support/fonts.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace kvt {
namespace {

using test::ProgramRun;
using test::TempDir;

const std::string viewer_path = KVTVIEW_PATH;
const std::string maker_path = KVTGEN_PATH;

// Whether a folder's entries carry offsets beyond 32 bits, as ext4 gives
// them; read with getdents64, whose offsets are 64-bit on every machine.
bool offsets_need_64_bits(const std::string& folder) {
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  alignas(8) char buf[4096];
  bool large = false;
  long n;
  while ((n = syscall(SYS_getdents64, fd, buf, sizeof buf)) > 0) {
    // Each entry: inode (8 bytes), offset (8), record length (2), ...
    for (long at = 0; at < n;) {
      std::int64_t offset;
      std::uint16_t length;
      std::memcpy(&offset, buf + at + 8, sizeof offset);
      std::memcpy(&length, buf + at + 16, sizeof length);
      large = large || offset > std::numeric_limits<std::int32_t>::max();
      at += length;
    }
  }
  close(fd);
  return large;
}

// Runs one of the machine's own tools, which must succeed.
void run_tool(const std::vector<std::string>& argv) {
  test::ProgramResult r = test::run_program(ProgramRun{argv, "", ""});
  ASSERT_EQ(r.exit_status, 0) << argv[0] << ": " << r.err;
}

// kvtview with no terminal and kvtgen with four Enters, on the name typed
// in dir: the view ends well, and the raw font beside it becomes the KVT
// font of the starting values.
void expect_viewed_and_made(const TempDir& dir, const std::string& typed,
                            const std::string& raw_font_name) {
  test::ProgramResult v = test::run_program(ProgramRun{{viewer_path, typed}, dir.path(), ""});
  EXPECT_EQ(v.out, "");
  EXPECT_EQ(v.exit_status, 0) << v.err;
  test::ProgramResult m =
      test::run_program(ProgramRun{{maker_path, typed}, dir.path(), "\r\r\r\r"});
  EXPECT_EQ(m.exit_status, 0) << m.out << m.err;
  // The size first: a font left at 3 GiB is not read back whole.
  const std::vector<std::uint8_t> font = test::make_font(8, 8, 95, 32);
  ASSERT_EQ(std::filesystem::file_size(dir / raw_font_name), font.size());
  EXPECT_EQ(test::read_bytes(dir / raw_font_name), font);
}

TEST(LargeFilesAndTimes, AMixedCaseNameIsFoundInAFolderWhoseOffsetsNeed64Bits) {
  // In the build folder, on the machine's disk: a tmpfs /tmp has small offsets.
  TempDir dir(DISK_FOLDER);
  std::filesystem::create_directory(dir / "sub");
  test::write_bytes(dir / "sub/Font.Kvt", test::make_font(8, 8, 95, 32));
  test::write_bytes(dir / "sub/Font.Fnt", test::make_raw_font(8, 8, 95));
  if (!offsets_need_64_bits(dir / "sub"))
    GTEST_SKIP() << "the folder's offsets fit 32 bits on this file system (" << DISK_FOLDER
                 << "): the look-up cannot fail here for want of large files";
  expect_viewed_and_made(dir, "sub/font", "sub/Font.Fnt");
}

TEST(LargeFilesAndTimes, AFontOver2GiBIsViewedAndMade) {
  TempDir dir;
  test::write_bytes(dir / "big.kvt", test::make_font(8, 8, 95, 32));
  test::write_bytes(dir / "big.fnt", test::make_raw_font(8, 8, 95));
  // 3 GiB, almost all of it a hole: what lies beyond the work buffer is never read.
  run_tool({"/usr/bin/truncate", "-s", "3G", dir / "big.kvt", dir / "big.fnt"});
  expect_viewed_and_made(dir, "big", "big.fnt");
}

TEST(LargeFilesAndTimes, AFontDatedAfter2038IsViewedAndMade) {
  TempDir dir;
  test::write_bytes(dir / "late.kvt", test::make_font(8, 8, 95, 32));
  test::write_bytes(dir / "late.fnt", test::make_raw_font(8, 8, 95));
  run_tool({"/usr/bin/touch", "-d", "2040-02-29 12:00:00Z", dir / "late.kvt", dir / "late.fnt"});
  expect_viewed_and_made(dir, "late", "late.fnt");
}

}  // namespace
}  // namespace kvt
