// The built maker never leaves a user without their font: not when input
// ends, not when it is killed, not when the disk refuses the new file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <fstream>

#include "support/run_program.h"
#include "support/temp_dir.h"

namespace kvt {
namespace {

using test::ProgramRun;
using test::TempDir;

TEST(MakerSafety, ScriptedKeysThroughAPipe) {
  TempDir dir;
  auto raw = test::counting_bytes(1000);
  struct Case {
    std::string keys;
    std::vector<std::uint8_t> header;
  };
  const Case cases[] = {
      {"\r\r\r\r", {0x4B, 0x56, 0x54, 0x00, 8, 8, 95, 32}},
      {"\n\x1b[A\n\x1bOB\r\x1b[C\x1b[D\x1b[C\r", {0x4B, 0x56, 0x54, 0x00, 8, 9, 94, 33}},
  };
  for (const Case& c : cases) {
    test::write_bytes(dir / "font.fnt", raw);
    test::ProgramResult r =
        test::run_program(ProgramRun{{KVTGEN_PATH, "font"}, dir.path().string(), c.keys});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    auto written = test::read_bytes(dir / "font.fnt");
    ASSERT_GE(written.size(), 16u);
    EXPECT_TRUE(std::equal(c.header.begin(), c.header.end(), written.begin()));
    std::size_t length = std::size_t{written[5]} * written[6];
    ASSERT_EQ(written.size(), 16 + length);
    EXPECT_TRUE(std::equal(raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(length),
                           written.begin() + 16));
  }
}

TEST(MakerSafety, EndOfInputOrSigtermMidPromptKeepsTheFile) {
  TempDir dir;
  auto raw = test::counting_bytes(760);
  test::write_bytes(dir / "font.fnt", raw);

  test::ProgramResult ended =
      test::run_program(ProgramRun{{KVTGEN_PATH, "font"}, dir.path().string(), "\r\x1b[A\r"});
  EXPECT_EQ(ended.exit_status, 1);
  const std::string last_prompt = "Number of characters: 0095\b\b\b\b";
  ASSERT_GE(ended.out.size(), last_prompt.size());
  EXPECT_EQ(ended.out.substr(ended.out.size() - last_prompt.size()), last_prompt);
  EXPECT_NE(ended.err.find("FONT.FNT is unchanged"), std::string::npos) << ended.err;

  ProgramRun killed{{KVTGEN_PATH, "font"}, dir.path().string(), ""};
  killed.signal_after_output = SIGTERM;
  test::ProgramResult r = test::run_program(killed);
  EXPECT_EQ(r.signal, SIGTERM);

  EXPECT_EQ(test::read_bytes(dir / "font.fnt"), raw);
  EXPECT_EQ(test::list_folder(dir.path().string()), std::vector<std::string>{"font.fnt"});
}

TEST(MakerSafety, FolderThatRefusesNewFiles) {
  // The font itself may be written, but no file can be made beside it.
  TempDir dir;
  auto raw = test::counting_bytes(760);
  test::write_bytes(dir / "font.fnt", raw);
  chmod((dir / "font.fnt").c_str(), 0666);
  chmod(dir.path().c_str(), 0555);
  ProgramRun run{{KVTGEN_PATH, "font"}, dir.path().string(), "\r\r\r\r"};
  run.run_as_nobody = true;
  test::ProgramResult r = test::run_program(run);
  chmod(dir.path().c_str(), 0755);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_NE(r.err.find("cannot write FONT.FNT"), std::string::npos) << r.err;
  EXPECT_EQ(test::read_bytes(dir / "font.fnt"), raw);
  EXPECT_EQ(test::list_folder(dir.path().string()), std::vector<std::string>{"font.fnt"});
}

TEST(MakerSafety, FullFileSystem) {
  TempDir dir;
  std::string mnt = dir / "small";
  mkdir(mnt.c_str(), 0755);
  if (mount("kvt-test", mnt.c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "cannot mount a small tmpfs here";
  auto raw = test::counting_bytes(20'000);
  test::write_bytes(mnt + "/font.fnt", raw);
  {
    std::ofstream fill(mnt + "/filler", std::ios::binary);
    std::vector<char> block(4096, 'x');
    while (fill.write(block.data(), static_cast<std::streamsize>(block.size()))) {
      fill.flush();
      if (!fill) break;
    }
  }
  test::ProgramResult r = test::run_program(ProgramRun{{KVTGEN_PATH, "font"}, mnt, "\r\r\r\r"});
  auto after = test::read_bytes(mnt + "/font.fnt");
  auto names = test::list_folder(mnt);
  umount(mnt.c_str());
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_NE(r.err.find("cannot write FONT.FNT"), std::string::npos) << r.err;
  EXPECT_EQ(after, raw);
  EXPECT_EQ(names, (std::vector<std::string>{"filler", "font.fnt"}));
}

}  // namespace
}  // namespace kvt
