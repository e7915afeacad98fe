/*
 * Runs the file functions on real files in temporary folders: finding a name whatever its letter
 * case, loading a file into a buffer of fixed size, and replacing a file as a whole. The loading
 * tests ask in capitals too, so load_into must match names as resolve_name does. The replacement
 * tests look at the folder listing as well as the bytes, so a temporary file left behind fails
 * them even when the font itself is right.
 */
#include "posix_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace kvt {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

TEST(ResolveName, MatchesRegardlessOfCaseComponentByComponent) {
  struct Case {
    std::vector<std::string> on_disk;  // files to create, folders made as needed
    std::string asked;
    std::string found;
  };
  // Bytewise order decides at the first differing letter: fOnt.fnt beats foNt.fnt because O (0x4F)
  // sorts before o (0x6F). Dots in a path stay as asked, while each SUB beside them is matched on
  // its own.
  const Case cases[] = {
      {{"font.fnt"}, "FONT.FNT", "font.fnt"},
      {{"Font.Fnt"}, "FONT.FNT", "Font.Fnt"},
      {{"FONT.FNT", "font.fnt"}, "FONT.FNT", "FONT.FNT"},  // an exact match wins
      {{"font.FNT", "Font.fnt"}, "FONT.fnt", "Font.fnt"},  // else the bytewise first ...
      {{"fOnt.fnt", "foNt.fnt"}, "FONT.FNT", "fOnt.fnt"},  // ... capitals sort first
      {{"Sub/Dir/font.kvt"}, "SUB/DIR/FONT.KVT", "Sub/Dir/font.kvt"},
      {{"sub/font.kvt"}, "./SUB/../SUB/FONT.KVT", "./sub/../sub/font.kvt"},
      {{"other.fnt"}, "FONT.FNT", "FONT.FNT"},  // nothing matches: kept as asked
      {{"fönt.fnt"}, "FÖNT.FNT", "FÖNT.FNT"},   // only ASCII letters fold
  };
  for (const Case& c : cases) {
    // A new folder for each row, since many rows ask for FONT.FNT and would otherwise match files
    // of earlier rows.
    TempDir dir;
    for (const std::string& f : c.on_disk) {
      fs::create_directories(fs::path(dir / f).parent_path());
      test::write_bytes(dir / f, {1});
    }
    EXPECT_EQ(resolve_name(dir / c.asked), dir / c.found) << c.asked;
  }
}

TEST(LoadInto, ReadsTheWholeFileAndNothingMore) {
  TempDir dir;
  auto bytes = test::counting_bytes(100'000);  // longer than 65,535 bytes
  test::write_bytes(dir / "big.kvt", bytes);
  std::vector<std::uint8_t> buffer(200'000, 0);
  LoadResult r = load_into(dir / "BIG.KVT", buffer);
  ASSERT_EQ(r.status, LoadResult::Status::loaded);
  EXPECT_EQ(r.real_name, dir / "big.kvt");
  EXPECT_EQ(r.size, bytes.size());
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), buffer.begin()));
  // The buffer began as zeros, so a zero just past the file's end shows that the load wrote
  // nothing there.
  EXPECT_EQ(buffer[100'000], 0);

  // A buffer shorter than the file is filled to its end, and size then reports the 1000 bytes
  // stored, not the file's 100,000.
  std::vector<std::uint8_t> small(1000, 0);
  r = load_into(dir / "big.kvt", small);
  EXPECT_EQ(r.size, 1000u);
  EXPECT_EQ(small[999], bytes[999]);
}

TEST(LoadInto, WhatCannotBeOpenedForWritingIsNotFound) {
  TempDir dir;
  fs::create_directory(dir / "folder.kvt");
  std::vector<std::uint8_t> buffer(16);
  EXPECT_EQ(load_into(dir / "missing.kvt", buffer).status, LoadResult::Status::not_found);
  // A folder can't be opened for writing even by root, so this needs no change of user.
  EXPECT_EQ(load_into(dir / "folder.kvt", buffer).status, LoadResult::Status::not_found);
}

// Root may write any file, so the check runs as an ordinary user.
int load_status_as_user(const std::string& path) {
  // The change of user can't be undone, so it happens in a child, which hands the status back as
  // its exit code. The group goes first, because after setuid the process may no longer change it.
  // _exit keeps the child from running the test program's own exit handlers.
  pid_t pid = fork();
  if (pid == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(99);
    std::vector<std::uint8_t> buffer(16);
    _exit(static_cast<int>(load_into(path, buffer).status));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(LoadInto, ReadOnlyFileIsNotFound) {
  TempDir dir;
  // The child may be another user and needs search permission on the folder to reach the files at
  // all.
  chmod(dir.path().c_str(), 0755);
  test::write_bytes(dir / "ro.kvt", {1, 2, 3});
  test::write_bytes(dir / "rw.kvt", {1, 2, 3});
  chmod((dir / "ro.kvt").c_str(), 0444);
  // Writable by everyone, so the loaded result below shows that the other user gets through and
  // that only the mode of ro.kvt makes the difference.
  chmod((dir / "rw.kvt").c_str(), 0666);
  EXPECT_EQ(load_status_as_user(dir / "RW.KVT"), static_cast<int>(LoadResult::Status::loaded));
  EXPECT_EQ(load_status_as_user(dir / "RO.KVT"), static_cast<int>(LoadResult::Status::not_found));
}

class ReplaceAtomically : public testing::Test {
 protected:
  void SetUp() override {
    test::write_bytes(dir / "font.fnt", original);
    chmod((dir / "font.fnt").c_str(), 0640);
  }
  TempDir dir;
  std::vector<std::uint8_t> original = test::counting_bytes(760, 7);
  // Width 8, height 8, 95 characters from 32: 95 x 8 is the 760 bytes of data, and with these 16
  // the new file has 776. The old one has 760, so size alone tells them apart.
  std::vector<std::uint8_t> header = {0x4B, 0x56, 0x54, 0x00, 8, 8, 95, 32, 0, 0, 0, 0, 0, 0, 0, 0};
  std::vector<std::uint8_t> data = test::counting_bytes(760);
};

TEST_F(ReplaceAtomically, WritesHeaderAndDataKeepingPermissions) {
  ASSERT_EQ(replace_atomically(dir / "font.fnt", header, data), std::nullopt);
  auto written = test::read_bytes(dir / "font.fnt");
  ASSERT_EQ(written.size(), 776u);
  EXPECT_TRUE(std::equal(header.begin(), header.end(), written.begin()));
  EXPECT_TRUE(std::equal(data.begin(), data.end(), written.begin() + 16));
  struct stat st;
  ASSERT_EQ(stat((dir / "font.fnt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(test::list_folder(dir.path().string()), std::vector<std::string>{"font.fnt"});
}

TEST_F(ReplaceAtomically, LongestNameStillWorks) {
  // 255 bytes is the usual limit for one name, so a temporary name made by lengthening this one
  // could not be created.
  const std::string name(255, 'f');
  test::write_bytes(dir / name, original);
  ASSERT_EQ(replace_atomically(dir / name, header, data), std::nullopt);
  EXPECT_EQ(test::read_bytes(dir / name).size(), 776u);
}

TEST_F(ReplaceAtomically, ThroughASymbolicLinkReplacesItsTarget) {
  fs::create_symlink("font.fnt", dir / "link.fnt");
  ASSERT_EQ(replace_atomically(dir / "link.fnt", header, data), std::nullopt);
  EXPECT_TRUE(fs::is_symlink(dir / "link.fnt"));
  EXPECT_EQ(test::read_bytes(dir / "font.fnt").size(), 776u);
}

TEST_F(ReplaceAtomically, OnlyRegularFilesAreReplaced) {
  ASSERT_EQ(mkfifo((dir / "pipe.fnt").c_str(), 0644), 0);
  EXPECT_EQ(replace_atomically(dir / "pipe.fnt", header, data), "not a regular file");
  struct stat st;
  // lstat doesn't open the pipe, which could block with nobody at the other end.
  ASSERT_EQ(lstat((dir / "pipe.fnt").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(test::list_folder(dir.path().string()),
            (std::vector<std::string>{"font.fnt", "pipe.fnt"}));
}

TEST_F(ReplaceAtomically, AnyFailingStepLeavesTheOldFileAndNoStray) {
  for (ReplaceStep step :
       {ReplaceStep::create, ReplaceStep::write, ReplaceStep::sync, ReplaceStep::rename}) {
    std::vector<std::string> seen;
    ReplaceHooks hooks;
    hooks.fail_at = step;
    // Keeps the announcements in order, so the last one shows what stands after the failure. The
    // list may stay empty if the failing step comes before any name is announced.
    hooks.on_temp_file = [&](const char* p) { seen.emplace_back(p); };
    auto error = replace_atomically(dir / "font.fnt", header, data, hooks);
    ASSERT_TRUE(error.has_value()) << static_cast<int>(step);
    EXPECT_FALSE(error->empty());
    EXPECT_EQ(test::read_bytes(dir / "font.fnt"), original);
    EXPECT_EQ(test::list_folder(dir.path().string()), std::vector<std::string>{"font.fnt"});
    // Whatever temporary name was announced was withdrawn again.
    if (!seen.empty()) {
      EXPECT_EQ(seen.back(), "");
    }
  }
}

}  // namespace
}  // namespace kvt
