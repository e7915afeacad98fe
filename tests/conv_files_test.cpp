// kvtconv's files on the real system through a file system that fails on
// cue: the input read, the output all or nothing (never half-written, never
// over the input), and each failing step's message and status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <initializer_list>

#include "convert_run.h"
#include "posix_converter_env.h"
#include "support/failing_file_system.h"
#include "support/font_files.h"
#include "support/fonts.h"
#include "support/temp_dir.h"
#include "system/platform.h"

namespace kvt::conv {
namespace {

using test::Call;
using test::FailingFileSystem;
using test::TempDir;

// A run of the converter in dir (names relative to it), its standard
// error in a file of the test's.
struct Outcome {
  int status = -1;
  std::string err;
};

Outcome convert(const TempDir& dir, std::vector<std::string> args, FileSystem& fs,
                const ReplaceHooks& hooks = {}) {
  for (std::string& a : args)
    if (!a.empty() && a[0] != '-' && a[0] != '/') a = dir / a;
  const std::string err_path = dir.path().parent_path() / (dir.path().filename().string() + ".err");
  const int err = open(err_path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  PosixConverterEnv env(fs, hooks, -1, -1, err);
  Outcome r;
  r.status = run_converter(args, env);
  close(err);
  const auto bytes = test::read_bytes(err_path);
  unlink(err_path.c_str());
  r.err.assign(bytes.begin(), bytes.end());
  // The test's folder as DIR in the messages.
  for (std::size_t at; (at = r.err.find(dir.path().string())) != std::string::npos;)
    r.err.replace(at, dir.path().string().size(), "DIR");
  return r;
}

class ConvFiles : public testing::Test {
 protected:
  void SetUp() override {
    font = test::make_font(8, 8, 95, 32);
    test::write_bytes(dir / "in.kvt", font);
  }
  std::vector<std::string> names() const { return test::list_folder(dir.path().string()); }

  TempDir dir;
  std::vector<std::uint8_t> font;
};

TEST_F(ConvFiles, AnyFailingStepLeavesTheOutputAsItWasAndNoStray) {
  const std::vector<std::uint8_t> old = {'o', 'l', 'd'};
  struct Case {
    Call call;
    int nth;
    std::string reason;
  };
  const Case cases[] = {
      {Call::openat, 2, "cannot open the folder DIR: No space left on device"},  // 1 is the input
      {Call::openat, 3, "cannot create a new file in DIR: No space left on device"},
      {Call::fchmod, 1, "cannot set permissions: No space left on device"},
      {Call::write_all, 1, "cannot write: No space left on device"},
      {Call::fsync, 1, "cannot flush to disk: No space left on device"},
      {Call::linkat, 1, "cannot name the new file: No space left on device"},
      {Call::renameat, 1, "cannot rename over the old file: No space left on device"},
  };
  for (bool named : {false, true}) {
    for (const Case& c : cases) {
      // A named new file is never linked.
      if ((named || !KVT_HAVE_O_TMPFILE) && c.call == Call::linkat) continue;
      SCOPED_TRACE(testing::Message()
                   << static_cast<int>(c.call) << " #" << c.nth << (named ? " named" : ""));
      test::write_bytes(dir / "out.psf", old);
      FailingFileSystem fs;
      fs.refuse_unnamed_files = named;
      fs.fail(c.call, ENOSPC, c.nth);
      const Outcome r = convert(dir, {"in.kvt", "out.psf"}, fs);
      EXPECT_EQ(r.status, status_failed);
      EXPECT_EQ(r.err,
                "kvtconv: cannot write DIR/out.psf (" + c.reason + "); nothing was written\n");
      EXPECT_EQ(test::read_bytes(dir / "out.psf"), old);
      EXPECT_EQ(names(), (std::vector<std::string>{"in.kvt", "out.psf"}));
    }
  }
}

// A file system that stores no owner and no permissions (FAT through FUSE
// refuses them with ENOSYS or EPERM) writes an output all the same: a new
// one silently, one written over saying what it could not keep, and never
// where the new file would show more than the old one did.
TEST_F(ConvFiles, AFileSystemWithoutPermissionsIsNoFailure) {
  struct Case {
    const char* what;
    bool exists;
    int err;
    mode_t shown;  // what the new file shows, 0 for the mode it was made with
    int status;
    std::string err_text;
  };
  const Case cases[] = {
      {"a new output", false, ENOSYS, 0, status_done, ""},
      {"over an output", true, EPERM, 0, status_done,
       "kvtconv: DIR/out.kvt could not keep its permission bits 0644 (now 0600)\n"},
      {"over an output, showing what it had", true, ENOSYS, 0644, status_done, ""},
      {"over an output, showing more", true, ENOSYS, 0666, status_failed,
       "kvtconv: cannot write DIR/out.kvt (cannot set permissions: Function not implemented); "
       "nothing was written\n"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(dir / "out.kvt");
    if (c.exists) {
      test::write_bytes(dir / "out.kvt", {'o', 'l', 'd'});
      ASSERT_EQ(chmod((dir / "out.kvt").c_str(), 0644), 0);
    }
    struct stat old {};
    stat((dir / "out.kvt").c_str(), &old);
    FailingFileSystem fs;
    fs.fail(Call::fchown, c.err, 0);
    fs.fail(Call::fchmod, c.err, 0);
    if (c.shown != 0) {
      fs.after_stat = [&](struct stat& st) {
        if (st.st_ino != old.st_ino) st.st_mode = (st.st_mode & ~07777u) | c.shown;
      };
    }
    const Outcome r = convert(dir, {"in.kvt", "out.kvt"}, fs);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.err;
    EXPECT_EQ(r.err, c.err_text) << c.what;
    const std::vector<std::uint8_t> old_bytes = {'o', 'l', 'd'};
    EXPECT_EQ(test::read_bytes(dir / "out.kvt"), c.status == status_done ? font : old_bytes)
        << c.what;
    EXPECT_EQ(names(), (std::vector<std::string>{"in.kvt", "out.kvt"})) << c.what;
  }
}

TEST_F(ConvFiles, AFolderThatCannotBeFlushedIsToldApart) {
  FailingFileSystem fs;
  fs.fail(Call::fsync, EIO, 2);
  const Outcome r = convert(dir, {"in.kvt", "out.kvt"}, fs);
  EXPECT_EQ(r.status, status_failed);
  EXPECT_EQ(
      r.err,
      "kvtconv: cannot write DIR/out.kvt (cannot flush the folder to disk: Input/output error); "
      "the new file is in place, but a crash soon could lose it\n");
  EXPECT_EQ(test::read_bytes(dir / "out.kvt"), font);
}

TEST_F(ConvFiles, TheNewFileIsNamedOnlyJustBeforeTheRenameWithSignalsHeld) {
  FailingFileSystem fs;
  std::vector<std::string> events;
  ReplaceHooks hooks;
  hooks.on_temp_name = [&](const char* path) {
    events.push_back(*path == '\0' ? "unnamed"
                                   : "named " + std::filesystem::path(path).filename().string());
  };
  hooks.hold_signals = [&] { events.push_back("hold"); };
  hooks.release_signals = [&] { events.push_back("release"); };
  fs.before = [&](Call c) {
    if (c == Call::linkat || c == Call::renameat || c == Call::fsync)
      events.push_back(c == Call::linkat ? "link" : c == Call::renameat ? "rename" : "fsync");
  };
  const Outcome r = convert(dir, {"in.kvt", "out.kvt"}, fs, hooks);
  ASSERT_EQ(r.status, status_done) << r.err;
#if KVT_HAVE_O_TMPFILE
  // Flushed without a name; named, with signals held, right before the rename.
  ASSERT_EQ(events.size(), 7u);
  EXPECT_EQ(events[0], "fsync");
  EXPECT_EQ(events[1], "hold");
  EXPECT_EQ(events[2].substr(0, 22), "named .out.kvt.kvtconv");
  EXPECT_EQ(std::vector<std::string>(events.begin() + 3, events.end()),
            (std::vector<std::string>{"link", "rename", "unnamed", "fsync"}));
#else
  // Without unnamed files the new file is named as it is made, while
  // signals wait, so that a handler always knows of it.
  ASSERT_EQ(events.size(), 8u);
  EXPECT_EQ(events[0], "hold");
  EXPECT_EQ(events[1].substr(0, 22), "named .out.kvt.kvtconv");
  EXPECT_EQ(std::vector<std::string>(events.begin() + 2, events.end()),
            (std::vector<std::string>{"release", "fsync", "hold", "rename", "unnamed", "fsync"}));
#endif
  EXPECT_EQ(test::read_bytes(dir / "out.kvt"), font);
  EXPECT_EQ(names(), (std::vector<std::string>{"in.kvt", "out.kvt"}));
}

TEST_F(ConvFiles, ReadingFailsWithTheSystemsReason) {
  FailingFileSystem fs;
  fs.fail(Call::read, EIO);
  Outcome r = convert(dir, {"in.kvt", "out.kvt"}, fs);
  EXPECT_EQ(r.status, status_failed);
  EXPECT_EQ(r.err, "kvtconv: cannot read DIR/in.kvt: Input/output error\n");
  EXPECT_EQ(names(), std::vector<std::string>{"in.kvt"});
  std::filesystem::create_directory(dir / "folder");
  SystemFileSystem system;
  r = convert(dir, {"folder", "out.kvt"}, system);
  EXPECT_EQ(r.err, "kvtconv: cannot read DIR/folder: Is a directory\n");
}

TEST_F(ConvFiles, ModesLinksAndTheInputUnderOtherNames) {
  SystemFileSystem fs;
  // An output that exists keeps its permission bits; a new one gets the umask's.
  test::write_bytes(dir / "kept.kvt", {});
  chmod((dir / "kept.kvt").c_str(), 0604);
  ASSERT_EQ(convert(dir, {"in.kvt", "kept.kvt"}, fs).status, status_done);
  struct stat st {};
  ASSERT_EQ(stat((dir / "kept.kvt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0604u);
  // But no set-ID bit (a font is no program), and that is said.
  chmod((dir / "kept.kvt").c_str(), 06755);
  const Outcome set_id = convert(dir, {"in.kvt", "kept.kvt"}, fs);
  EXPECT_EQ(set_id.status, status_done);
  EXPECT_EQ(set_id.err, "kvtconv: DIR/kept.kvt could not keep its set-ID and sticky bits 6000\n");
  ASSERT_EQ(stat((dir / "kept.kvt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  chmod((dir / "kept.kvt").c_str(), 0604);
  const mode_t mask = umask(027);
  ASSERT_EQ(convert(dir, {"in.kvt", "new.kvt"}, fs).status, status_done);
  umask(mask);
  ASSERT_EQ(stat((dir / "new.kvt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // Root keeps another user's owner and group for them.
  if (geteuid() == 0) {
    ASSERT_EQ(chown((dir / "kept.kvt").c_str(), 65534, 65534), 0);
    ASSERT_EQ(convert(dir, {"in.kvt", "kept.kvt"}, fs).status, status_done);
    ASSERT_EQ(stat((dir / "kept.kvt").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
  }
  // Through a symbolic link the file it leads to is replaced, the link kept.
  std::filesystem::create_directory(dir / "sub");
  test::write_bytes(dir / "sub/target.kvt", {1, 2, 3});
  std::filesystem::create_symlink("sub/target.kvt", dir / "link.kvt");
  ASSERT_EQ(convert(dir, {"in.kvt", "link.kvt"}, fs).status, status_done);
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.kvt"));
  EXPECT_EQ(test::read_bytes(dir / "sub/target.kvt"), font);
  // The input under another name, a hard link, a link to it: never written.
  std::filesystem::create_hard_link(dir / "in.kvt", dir / "hard.kvt");
  std::filesystem::create_symlink("in.kvt", dir / "soft.kvt");
  for (const char* out : {"in.kvt", "hard.kvt", "soft.kvt", "sub/../in.kvt"}) {
    const Outcome r = convert(dir, {"in.kvt", out, "--to=psf"}, fs);
    EXPECT_EQ(r.status, status_failed) << out;
    EXPECT_EQ(r.err, std::string("kvtconv: DIR/") + out +
                         " is the input file (under another name or through a link); kvtconv "
                         "never writes over its input\n");
  }
  EXPECT_EQ(test::read_bytes(dir / "in.kvt"), font);
  // Not a regular file, a link to nothing.
  std::filesystem::create_symlink("nowhere/x.kvt", dir / "dangling.kvt");
  EXPECT_EQ(
      convert(dir, {"in.kvt", "dangling.kvt"}, fs).err,
      "kvtconv: cannot write DIR/dangling.kvt (it is a symbolic link that leads to no file: No "
      "such file or directory); nothing was written\n");
  EXPECT_EQ(
      convert(dir, {"in.kvt", "sub", "--to=kvt"}, fs).err,
      "kvtconv: cannot write DIR/sub (it is not a regular file (a folder, a pipe or a device); "
      "only a regular file is replaced); nothing was written\n");
}

}  // namespace
}  // namespace kvt::conv
