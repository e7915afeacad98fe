#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string_view>

#include "file_name.h"
#include "files/atomic_replace.h"
#include "files/file_loading.h"
#include "files/name_lookup.h"
#include "files/new_file.h"
#include "support/failing_file_system.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "system/platform.h"

#if KVT_HAVE_XATTR
#include <sys/xattr.h>
#endif

namespace kvt {
namespace {

namespace fs = std::filesystem;
using test::Call;
using test::FailingFileSystem;
using test::TempDir;

// The request start-up makes for the word typed, inside dir.
FileRequest request_in(const TempDir& dir, const std::string& typed, bool for_rewrite = false,
                       const char* extension = ".FNT") {
  std::string prefix = dir.path().string() + "/";
  FileRequest r;
  r.file_name = prefix + *parse_file_name(typed, extension);
  TypedName t = *typed_file_name(typed, extension);
  r.typed = prefix + t.name;
  r.extension_added = t.extension_added;
  r.for_rewrite = for_rewrite;
  return r;
}

TEST(ResolveName, TypedSpellingThenCapitalsThenTheOneMatchIgnoringCase) {
  struct Case {
    std::vector<std::string> on_disk;  // files to create, folders made as needed
    std::string typed;
    std::string found;                      // "" when the name is ambiguous
    std::vector<std::string> matches = {};  // then these
  };
  const Case cases[] = {
      {{"MYFONT.FNT", "myfont.fnt"}, "myfont.fnt", "myfont.fnt"},  // case twins: as typed
      {{"MYFONT.FNT", "myfont.fnt"}, "MyFont.fnt", "MYFONT.FNT"},  // else file_name's spelling
      {{"myfont.FNT", "myfont.fnt"}, "myfont", "myfont.FNT"},  // the added extension in capitals
      {{"myfont.fnt"}, "myfont", "myfont.fnt"},                // ... else in small letters
      {{"myfont.fnt", "MyFont.FNT"}, "myfont", "myfont.fnt"},  // ... before any other spelling
      {{"Font.Fnt"}, "font", "Font.Fnt"},                      // else the one match
      {{"fOnt.fnt", "foNt.fnt"}, "font.fnt", "", {"fOnt.fnt", "foNt.fnt"}},
      {{"Sub/a.kvt", "sUB/a.kvt"}, "sub/a.kvt", "", {"Sub", "sUB"}},  // in a folder's name too
      {{"Sub/Dir/font.kvt"}, "sub/dir/font.kvt", "Sub/Dir/font.kvt"},
      {{"sub/font.kvt"}, "./SUB/../sub/font.kvt", "./sub/../sub/font.kvt"},
      {{"other.fnt"}, "font", "FONT.FNT"},      // nothing matches: file_name's spelling
      {{"font.fnt.orig"}, "font", "FONT.FNT"},  // nor an entry that only starts with it
      {{"Font.fn"}, "font.fnt", "FONT.FNT"},    // nor one it only starts with
      {{"fönt.fnt"}, "fÖnt.fnt", "FÖNT.FNT"},   // only ASCII letters fold
  };
  for (const Case& c : cases) {
    TempDir dir;
    for (const std::string& f : c.on_disk) {
      fs::create_directories(fs::path(dir / f).parent_path());
      test::write_bytes(dir / f, {1});
    }
    ResolvedName r = resolve_name(request_in(dir, c.typed));
    EXPECT_EQ(r.path, c.found.empty() ? "" : dir / c.found) << c.typed;
    std::vector<std::string> matches;
    for (const std::string& m : c.matches) matches.push_back(dir / m);
    EXPECT_EQ(r.matches, matches) << c.typed;
  }
}

// Runs check as uid and gid 65534 in a child process, where root can drop
// to them; check's result is the child's exit status.
int as_nobody(const std::function<bool()>& check) {
  pid_t pid = fork();
  if (pid == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(99);
    _exit(check() ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ResolveName, AnExactNameIsFoundInAFolderThatCannotBeRead) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  TempDir dir;
  chmod(dir.path().c_str(), 0755);
  fs::create_directory(dir / "locked");
  test::write_bytes(dir / "locked/font.fnt", {1});
  chmod((dir / "locked").c_str(), 0311);  // search, but no listing
  // The exact spelling needs no listing; the check on a spelling that
  // would shows that the folder truly cannot be listed.
  EXPECT_EQ(as_nobody([&] {
              return resolve_name(request_in(dir, "locked/font.fnt")).path ==
                     dir / "locked/font.fnt";
            }),
            0);
  EXPECT_EQ(as_nobody([&] {
              return resolve_name(request_in(dir, "locked/Font.fnt")).path ==
                     dir / "locked/FONT.FNT";
            }),
            0);
}

TEST(LoadInto, ReadsTheWholeFileAndNothingMore) {
  TempDir dir;
  auto bytes = test::counting_bytes(100'000);  // longer than 65,535 bytes
  test::write_bytes(dir / "big.kvt", bytes);
  std::vector<std::uint8_t> buffer(200'000, 0);
  LoadResult r = load_into(request_in(dir, "BIG.KVT"), buffer);
  ASSERT_EQ(r.status, LoadResult::Status::loaded);
  EXPECT_EQ(r.real_name, dir / "big.kvt");
  EXPECT_EQ(r.size, bytes.size());
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), buffer.begin()));
  EXPECT_EQ(buffer[100'000], 0);

  std::vector<std::uint8_t> small(1000, 0);
  r = load_into(request_in(dir, "big.kvt"), small);
  EXPECT_EQ(r.size, 1000u);
  EXPECT_EQ(small[999], bytes[999]);
}

TEST(LoadInto, WhatIsNoFileIsNotFound) {
  TempDir dir;
  fs::create_directory(dir / "folder.kvt");
  std::vector<std::uint8_t> buffer(16);
  for (bool rewrite : {false, true}) {
    EXPECT_EQ(load_into(request_in(dir, "missing.kvt", rewrite), buffer).status,
              LoadResult::Status::not_found);
    EXPECT_EQ(load_into(request_in(dir, "folder.kvt", rewrite), buffer).status,
              LoadResult::Status::not_found);
  }
}

// Root may write any file, so the check runs as an ordinary user.
int load_status_as_user(const FileRequest& request) {
  pid_t pid = fork();
  if (pid == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(99);
    std::vector<std::uint8_t> buffer(16);
    _exit(static_cast<int>(load_into(request, buffer).status));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(LoadInto, WhatMayOnlyBeReadIsNotFoundPipesToo) {
  TempDir dir;
  chmod(dir.path().c_str(), 0755);
  test::write_bytes(dir / "ro.kvt", {1, 2, 3});
  test::write_bytes(dir / "rw.kvt", {1, 2, 3});
  chmod((dir / "ro.kvt").c_str(), 0444);
  chmod((dir / "rw.kvt").c_str(), 0666);
  ASSERT_EQ(mkfifo((dir / "ro-pipe.kvt").c_str(), 0444), 0);
  chmod((dir / "ro-pipe.kvt").c_str(), 0444);
  constexpr auto loaded = static_cast<int>(LoadResult::Status::loaded);
  constexpr auto not_found = static_cast<int>(LoadResult::Status::not_found);
  EXPECT_EQ(load_status_as_user(request_in(dir, "RW.KVT")), loaded);
  EXPECT_EQ(load_status_as_user(request_in(dir, "RO.KVT")), not_found);
  EXPECT_EQ(load_status_as_user(request_in(dir, "ro-pipe.kvt")), not_found);
}

TEST(LoadInto, APipeIsReadToItsEndWithoutJoiningIt) {
  TempDir dir;
  const std::string pipe_path = dir / "pipe.kvt";
  ASSERT_EQ(mkfifo(pipe_path.c_str(), 0644), 0);
  auto bytes = test::counting_bytes(100'000);
  pid_t writer = fork();
  if (writer == 0) {
    int fd = open(pipe_path.c_str(), O_WRONLY);
    _exit(fd >= 0 && write(fd, bytes.data(), bytes.size()) == 100'000 ? 0 : 1);
  }
  std::vector<std::uint8_t> buffer(200'000, 0);
  // Were the tool a writer of the pipe itself, it would wait for ever for
  // the end; a watchdog turns that into a failure.
  pid_t reader = fork();
  if (reader == 0) {
    alarm(10);
    LoadResult r = load_into(request_in(dir, "pipe.kvt"), buffer);
    _exit(r.status == LoadResult::Status::loaded && r.size == bytes.size() &&
                  std::equal(bytes.begin(), bytes.end(), buffer.begin())
              ? 0
              : 1);
  }
  int status = 0;
  waitpid(reader, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  waitpid(writer, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(LoadInto, OnlyARegularFileIsReadForRewriting) {
  TempDir dir;
  ASSERT_EQ(mkfifo((dir / "pipe.fnt").c_str(), 0644), 0);
  fs::create_symlink("/dev/null", dir / "device.fnt");
  std::vector<std::uint8_t> buffer(16);
  HeldFile held;
  for (const char* name : {"pipe.fnt", "device.fnt"}) {
    EXPECT_EQ(load_into(request_in(dir, name, true), buffer, &held).status,
              LoadResult::Status::not_regular)
        << name;
    EXPECT_FALSE(held.held());
  }
  // The viewer reads a device as it is.
  EXPECT_EQ(load_into(request_in(dir, "device.fnt"), buffer).status, LoadResult::Status::loaded);

  // A name that becomes a pipe between the look at its kind and the open:
  // the open does not wait for the pipe, and what was opened is seen to be
  // another file, so the name is looked at again.
  test::write_bytes(dir / "font.fnt", {1, 2, 3});
  FailingFileSystem swapping;
  swapping.before = [&](Call call) {
    if (call == Call::openat && swapping.count(Call::openat) == (KVT_HAVE_O_PATH ? 2u : 1u)) {
      fs::rename(dir / "font.fnt", dir / "old.fnt");  // kept, so that its inode is not reused
      ASSERT_EQ(mkfifo((dir / "font.fnt").c_str(), 0644), 0);
    }
  };
  alarm(10);  // a wait for the pipe's other end fails the test
  EXPECT_EQ(load_into(request_in(dir, "font.fnt", true), buffer, &held, swapping).status,
            LoadResult::Status::not_regular);
  alarm(0);
  EXPECT_FALSE(held.held());
}

TEST(LoadInto, AFileHeldForRewritingIsLockedAgainstASecondMaker) {
  TempDir dir;
  test::write_bytes(dir / "font.fnt", {1, 2, 3});
  std::vector<std::uint8_t> buffer(16);
  HeldFile first, second;
  ASSERT_EQ(load_into(request_in(dir, "font", true), buffer, &first).status,
            LoadResult::Status::loaded);
  EXPECT_TRUE(first.held());
  EXPECT_EQ(load_into(request_in(dir, "font", true), buffer, &second).status,
            LoadResult::Status::locked);
  EXPECT_EQ(load_into(request_in(dir, "font"), buffer).status, LoadResult::Status::loaded);
  first = HeldFile{};
  EXPECT_EQ(load_into(request_in(dir, "font", true), buffer, &second).status,
            LoadResult::Status::loaded);
}

TEST(NewFile, WhatKilledRunsLeftIsRemovedAndNothingElse) {
  TempDir dir;
  const std::string long_name = std::string(230, 'f') + ".fnt";
  const std::string long_twin = std::string(230, 'f') + ".FNT";  // the same first 200 bytes
  const std::string long_prefix = new_file_prefix(long_name, "kvtgen");
  ASSERT_LE(long_prefix.size() + 6, 255u);
  ASSERT_NE(long_prefix, new_file_prefix(long_twin, "kvtgen"));
  const std::vector<std::string> removed = {".font.fnt.kvtgen-AbC123", ".font.fnt.kvtgen-zzzzzz"};
  const std::vector<std::string> kept = {
      "font.fnt",
      ".font.fnt.kvtgen-AbC12",  // not a suffix of ours
      ".font.fnt.kvtgen-AbC1234",
      ".font.fnt.kvtgen-AbC_23",
      ".font.fnt.kvtgen-",
      ".other.fnt.kvtgen-AbC123",  // another font's
      ".font.fnt.kvtconv-AbC123",  // another program's
      "font.fnt.kvtgen-AbC123",
      long_name,
      new_file_prefix(long_twin, "kvtgen") + "AbC123",
  };
  for (const auto& names : {removed, kept}) {
    for (const std::string& name : names) test::write_bytes(dir / name, {1});
  }
  test::write_bytes(dir / (long_prefix + "AbC123"), {1});
  fs::create_directory(dir / ".font.fnt.kvtgen-folder");
  fs::create_symlink("font.fnt", dir / ".font.fnt.kvtgen-link12");

  // A holder without the lock (a file system without locks) removes nothing.
  std::vector<std::uint8_t> buffer(16);
  FailingFileSystem no_locks;
  no_locks.fail(Call::flock, ENOLCK, 0);
  HeldFile unlocked;
  ASSERT_EQ(load_into(request_in(dir, "font.fnt", true), buffer, &unlocked, no_locks).status,
            LoadResult::Status::loaded);
  EXPECT_FALSE(unlocked.locked());
  remove_replace_leftovers(unlocked, no_locks);
  EXPECT_EQ(test::list_folder(dir.path().string()).size(), removed.size() + kept.size() + 3);
  unlocked = HeldFile{};

  HeldFile font;
  ASSERT_EQ(load_into(request_in(dir, "font.fnt", true), buffer, &font).status,
            LoadResult::Status::loaded);
  remove_replace_leftovers(font, system_file_system());
  HeldFile long_font;
  ASSERT_EQ(load_into(request_in(dir, long_name, true), buffer, &long_font).status,
            LoadResult::Status::loaded);
  remove_replace_leftovers(long_font, system_file_system());
  std::vector<std::string> left = kept;
  left.push_back(".font.fnt.kvtgen-folder");
  left.push_back(".font.fnt.kvtgen-link12");
  std::sort(left.begin(), left.end());
  EXPECT_EQ(test::list_folder(dir.path().string()), left);
}

class ReplaceAtomically : public testing::Test {
 protected:
  void SetUp() override {
    test::write_bytes(dir / "font.fnt", original);
    chmod((dir / "font.fnt").c_str(), 0640);
  }
  // The file as the maker holds it, its bytes read into buffer.
  HeldFile hold(const std::string& typed = "font.fnt") {
    HeldFile held;
    EXPECT_EQ(load_into(request_in(dir, typed, true), buffer, &held).status,
              LoadResult::Status::loaded);
    return held;
  }
  std::vector<std::uint8_t> replaced() const {
    std::vector<std::uint8_t> all = header;
    all.insert(all.end(), data.begin(), data.end());
    return all;
  }
  std::vector<std::string> folder() const { return test::list_folder(dir.path().string()); }

  TempDir dir;
  std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(65536);
  SystemFileSystem system;
  FailingFileSystem failing;
  std::vector<std::uint8_t> original = test::counting_bytes(760, 7);
  std::vector<std::uint8_t> header = {0x4B, 0x56, 0x54, 0x00, 8, 8, 95, 32, 0, 0, 0, 0, 0, 0, 0, 0};
  std::vector<std::uint8_t> data = test::counting_bytes(760);
};

TEST_F(ReplaceAtomically, WritesHeaderAndDataKeepingPermissions) {
  ASSERT_EQ(replace_atomically(hold(), header, data, system).status,
            ReplaceResult::Status::replaced);
  EXPECT_EQ(test::read_bytes(dir / "font.fnt"), replaced());
  struct stat st;
  ASSERT_EQ(stat((dir / "font.fnt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(folder(), std::vector<std::string>{"font.fnt"});
}

TEST_F(ReplaceAtomically, KeepsOwnerGroupAndBitsWhereItMay) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may give a file to another owner";
  struct Case {
    const char* what;
    int refused;  // of the two changes of owner: none, the whole one, both
    uid_t uid;
    gid_t gid;
    mode_t mode;
    std::string was, now;  // the owners the result tells of
  };
  // The set-ID bits, which a change of owner clears, show that the bits
  // are set after the owner; each is dropped where it would act for
  // another owner or group, and the group's bits where it is another group.
  const Case cases[] = {
      {"both kept", 0, 65534, 65534, 06754, "", ""},
      {"the group alone kept", 1, 0, 65534, 02754, "nobody:nogroup", "root:nogroup"},
      {"neither kept", 2, 0, 0, 0744, "nobody:nogroup", "root:root"},
  };
  for (const Case& c : cases) {
    test::write_bytes(dir / "font.fnt", original);
    ASSERT_EQ(chown((dir / "font.fnt").c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod((dir / "font.fnt").c_str(), 06754), 0);
    FailingFileSystem fs;
    for (int i = 1; i <= c.refused; ++i) fs.fail(Call::fchown, EPERM, i);
    ReplaceResult r = replace_atomically(hold(), header, data, fs);
    ASSERT_EQ(r.status, ReplaceResult::Status::replaced) << c.what;
    struct stat st;
    ASSERT_EQ(stat((dir / "font.fnt").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, c.uid) << c.what;
    EXPECT_EQ(st.st_gid, c.gid) << c.what;
    EXPECT_EQ(st.st_mode & 07777, c.mode) << c.what;
    EXPECT_EQ(r.owner_before, c.was) << c.what;
    EXPECT_EQ(r.owner_after, c.now) << c.what;
    EXPECT_EQ(test::read_bytes(dir / "font.fnt"), replaced()) << c.what;
  }
}

TEST_F(ReplaceAtomically, LongestNameStillWorks) {
  const std::string name = std::string(251, 'f') + ".fnt";
  test::write_bytes(dir / name, original);
  ASSERT_EQ(replace_atomically(hold(name), header, data, system).status,
            ReplaceResult::Status::replaced);
  EXPECT_EQ(test::read_bytes(dir / name).size(), 776u);
}

TEST_F(ReplaceAtomically, ThroughASymbolicLinkReplacesItsTarget) {
  fs::create_symlink("font.fnt", dir / "link.fnt");
  ASSERT_EQ(replace_atomically(hold("link.fnt"), header, data, system).status,
            ReplaceResult::Status::replaced);
  EXPECT_TRUE(fs::is_symlink(dir / "link.fnt"));
  EXPECT_EQ(test::read_bytes(dir / "font.fnt"), replaced());
}

TEST_F(ReplaceAtomically, TheNewFileIsNamedOnlyJustBeforeTheRename) {
  HeldFile font = hold();
  std::vector<std::vector<std::string>> seen;  // the folder at each call
  failing.before = [&](Call) { seen.push_back(folder()); };
  std::vector<std::string> order;
  ReplaceHooks hooks;
  hooks.on_temp_name = [&](const char* p) { order.push_back(*p ? "named" : "unnamed"); };
  hooks.hold_signals = [&] { order.push_back("hold"); };
  hooks.release_signals = [&] { order.push_back("release"); };
  ASSERT_EQ(replace_atomically(font, header, data, failing, hooks).status,
            ReplaceResult::Status::replaced);
#if KVT_HAVE_O_TMPFILE
  // The link that names the new file comes right before the rename; the
  // mode after the last byte (which would clear set-ID bits), the old
  // file's access control list and attributes before it; the folder read
  // first for the spelling of the font's entry.
  const std::vector<Call> expected = {
      Call::openat,  Call::stat,      Call::read_folder, Call::openat,    Call::lstat,
      Call::fchown,  Call::fstat,     Call::write_all,   Call::write_all, Call::acl_get,
      Call::acl_get, Call::listxattr, Call::fchmod,      Call::fsync,     Call::stat,
      Call::pread,   Call::linkat,    Call::renameat,    Call::fsync,     Call::close,
      Call::close};
  EXPECT_EQ(failing.calls, expected);
  for (std::size_t i = 0; i + 1 < seen.size(); ++i) {
    if (failing.calls[i] != Call::renameat) {
      EXPECT_EQ(seen[i], std::vector<std::string>{"font.fnt"}) << i << " " << failing.calls[i];
    }
  }
  // Signals wait from before the name to the end, and are not let go.
  EXPECT_EQ(order, (std::vector<std::string>{"hold", "named", "unnamed"}));
#else
  // Without unnamed files the new file is named as it is made, while
  // signals wait, so that a handler always knows of it.
  EXPECT_EQ(order, (std::vector<std::string>{"hold", "named", "release", "hold", "unnamed"}));
  EXPECT_EQ(failing.count(Call::linkat), 0u);
#endif
}

TEST_F(ReplaceAtomically, AnyFailingStepLeavesTheOldFileAndNoStray) {
  struct Case {
    Call call;
    int nth;
    int err;
    const char* says;
  };
  const Case cases[] = {
    {Call::openat, 1, EACCES, "cannot open the folder"},
    {Call::openat, 2, EACCES, "cannot create a new file in"},
    {Call::fchmod, 1, EIO, "cannot set permissions"},
    {Call::write_all, 2, ENOSPC, "cannot write: No space left on device"},
    {Call::write_all, 1, EFBIG, "cannot write: File too large"},
    {Call::fsync, 1, EIO, "cannot flush to disk: Input/output error"},
    {Call::pread, 1, EIO, "cannot read it again: Input/output error"},
#if KVT_HAVE_O_TMPFILE
    {Call::linkat, 1, EMLINK, "cannot name the new file"},
#endif
    {Call::renameat, 1, EXDEV, "cannot rename over the old file"},
  };
  for (const Case& c : cases) {
    FailingFileSystem fs;
    fs.fail(c.call, c.err, c.nth);
    std::vector<std::string> order;
    ReplaceHooks hooks;
    hooks.on_temp_name = [&](const char* p) { order.push_back(*p ? "named" : "unnamed"); };
    hooks.hold_signals = [&] { order.push_back("hold"); };
    hooks.release_signals = [&] { order.push_back("release"); };
    ReplaceResult r = replace_atomically(hold(), header, data, fs, hooks);
    EXPECT_EQ(r.status, ReplaceResult::Status::unchanged) << c.says;
    EXPECT_NE(r.error.find(c.says), std::string::npos) << r.error;
    EXPECT_EQ(test::read_bytes(dir / "font.fnt"), original) << c.says;
    EXPECT_EQ(folder(), std::vector<std::string>{"font.fnt"}) << c.says;
    // A new file is named only while signals wait, so that a handler knows
    // of it before any signal can act, and at the end signals are let go
    // and no name is left for a handler to remove.
    bool held = false;
    for (const std::string& step : order) {
      if (step == "named") {
        EXPECT_TRUE(held) << c.says;
      }
      if (step == "hold" || step == "release") held = step == "hold";
    }
    EXPECT_FALSE(held) << c.says;
    if (!order.empty()) {
      EXPECT_NE(order.back(), "named") << c.says;
#if KVT_HAVE_O_TMPFILE
      // Signals held for the last steps are let go once the new file is gone.
      EXPECT_EQ(order.back(), "release") << c.says;
#endif
    }
  }
}

TEST_F(ReplaceAtomically, NamedNewFileWhereUnnamedOnesAreRefused) {
  // Where unnamed files are refused, or could not be named (no /proc for
  // an ordinary user), a failure at any later step removes the named one
  // again.
  for (bool without_proc : {false, true})
    for (Call later : {Call::write_all, Call::fsync, Call::renameat, Call::fchown}) {
      SCOPED_TRACE(without_proc ? "without /proc" : "unnamed files refused");
      test::write_bytes(dir / "font.fnt", original);  // fchown's case replaces it
      FailingFileSystem fs;
      fs.refuse_unnamed_files = !without_proc;
      fs.without_proc = without_proc;
      // fchown's failure is no failure: the new file then stays ours.
      if (later != Call::fchown) fs.fail(later, EIO);
      std::vector<std::string> seen;
      ReplaceHooks hooks;
      hooks.on_temp_name = [&](const char* p) { seen.emplace_back(p); };
      ReplaceResult r = replace_atomically(hold(), header, data, fs, hooks);
      ASSERT_EQ(seen.size(), 2u);
      EXPECT_EQ(seen[0].rfind(dir / ".font.fnt.kvtgen-", 0), 0u) << seen[0];
      EXPECT_EQ(seen[1], "");
      EXPECT_EQ(folder(), std::vector<std::string>{"font.fnt"});
      if (later == Call::fchown) {
        EXPECT_EQ(r.status, ReplaceResult::Status::replaced);
        EXPECT_EQ(test::read_bytes(dir / "font.fnt"), replaced());
      } else {
        EXPECT_EQ(r.status, ReplaceResult::Status::unchanged);
        EXPECT_EQ(test::read_bytes(dir / "font.fnt"), original);
      }
    }
}

TEST_F(ReplaceAtomically, AFileChangedSinceItWasReadIsNotReplaced) {
  struct Case {
    const char* what;
    std::function<void(const TempDir&)> change;
    bool coarse_clock = false;  // then stat shows the times as they were read
    // Then stat shows the file as read, but on another device: another file
    // system's file that has the same inode number (mounted over the folder).
    bool other_device = false;
  };
  // The same size, the same bytes at the start: only the times, or the
  // bytes themselves, can tell.
  auto overwrite_in_place = [](const TempDir& d) {
    const int fd = open((d / "font.fnt").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, "x", 1, 700), 1);
    close(fd);
  };
  const Case cases[] = {
      {"appended to",
       [](const TempDir& d) {
         test::write_bytes(d / "font.fnt", {1, 2, 3, 4});
       }},
      {"another renamed over it",
       [](const TempDir& d) {
         test::write_bytes(d / "other", test::counting_bytes(760, 7));
         fs::rename(d / "other", d / "font.fnt");
       }},
      {"removed", [](const TempDir& d) { fs::remove(d / "font.fnt"); }},
      // Its contents and its modification time as they were: only the
      // change time tells.
      {"its mode set again",
       [](const TempDir& d) {
         test::wait_for_a_later_change_time(d / "font.fnt");
         ASSERT_EQ(chmod((d / "font.fnt").c_str(), 0640), 0);
       }},
      {"overwritten in place on a clock coarser than the writes", overwrite_in_place, true},
      {"the same inode number, size and times on another device", [](const TempDir&) {}, false,
       true},
  };
  for (const Case& c : cases) {
    test::write_bytes(dir / "font.fnt", original);
    chmod((dir / "font.fnt").c_str(), 0640);
    HeldFile font = hold();
    c.change(dir);
    const bool exists = fs::exists(dir / "font.fnt");
    auto before = exists ? test::read_bytes(dir / "font.fnt") : std::vector<std::uint8_t>{};
    FailingFileSystem coarse;
    coarse.after_stat = [&](struct stat& st) {
      if (same_file(st, font.as_read())) st = font.as_read();
    };
    FailingFileSystem elsewhere;
    elsewhere.after_stat = [&](struct stat& st) {
      if (st.st_dev == font.as_read().st_dev && st.st_ino == font.as_read().st_ino) {
        st = font.as_read();
        st.st_dev += 1;
      }
    };
    FileSystem& files = c.coarse_clock   ? static_cast<FileSystem&>(coarse)
                        : c.other_device ? static_cast<FileSystem&>(elsewhere)
                                         : system;
    EXPECT_EQ(replace_atomically(font, header, data, files).status, ReplaceResult::Status::changed)
        << c.what;
    if (exists) {
      EXPECT_EQ(test::read_bytes(dir / "font.fnt"), before) << c.what;
    }
    EXPECT_EQ(folder().size(), exists ? 1u : 0u) << c.what;
  }
}

TEST_F(ReplaceAtomically, AFolderThatCannotBeFlushedIsToldApart) {
  failing.fail(Call::fsync, EIO, 2);
  ReplaceResult r = replace_atomically(hold(), header, data, failing);
  EXPECT_EQ(r.status, ReplaceResult::Status::not_flushed);
  EXPECT_NE(r.error.find("cannot flush the folder"), std::string::npos) << r.error;
  EXPECT_EQ(test::read_bytes(dir / "font.fnt"), replaced());
  EXPECT_EQ(folder(), std::vector<std::string>{"font.fnt"});
}

// What the new file cannot be given is said, and never costs more than
// what was asked for: where the list cannot be set, the owning group keeps
// only its own entry (not the mask, which the mode's group bits show); a
// file system that refuses a mode (as FAT does) is no failure unless the
// new file would then show more than the old one.
TEST_F(ReplaceAtomically, WhatCannotBeKeptIsSaidAndNeverWidens) {
  const std::string font = dir / "font.fnt";
  auto tool = [](std::vector<std::string> argv) {
    test::ProgramResult r = test::run_program(test::ProgramRun{std::move(argv), "", ""});
    ASSERT_EQ(r.exit_status, 0) << r.err;
  };
  struct Case {
    const char* what;
    Call call;
    int err;
    bool listed;      // the old file has a list (a named user, the mask rw)
    bool shows_more;  // the new file shows bits the old one lacks
    ReplaceResult::Status status;
    mode_t mode;
    std::vector<std::string> not_kept;
  };
  const Case cases[] = {
#if KVT_HAVE_LIBACL
    {"the list refused",
     Call::acl_set,
     EPERM,
     true,
     false,
     ReplaceResult::Status::replaced,
     0640,
     {"its access control list"}},
    {"the list unread",
     Call::acl_get,
     EIO,
     true,
     false,
     ReplaceResult::Status::replaced,
     0600,
     {"its access control list (Input/output error)"}},
#endif
#if KVT_HAVE_XATTR
    {"an attribute refused",
     Call::fsetxattr,
     EPERM,
     false,
     false,
     ReplaceResult::Status::replaced,
     0640,
     {"its extended attribute user.kvt"}},
#endif
    {"a mode refused",
     Call::fchmod,
     EPERM,
     false,
     false,
     ReplaceResult::Status::replaced,
     0600,
     {"its permission bits 0640 (now 0600)"}},
    {"a mode refused that would show more",
     Call::fchmod,
     ENOSYS,
     false,
     true,
     ReplaceResult::Status::unchanged,
     0640,
     {}},
  };
  for (const Case& c : cases) {
    test::write_bytes(font, original);
    ASSERT_EQ(chmod(font.c_str(), 0640), 0);
    if (c.listed) tool({"/usr/bin/setfacl", "-m", "u:65534:rw", font});
    if (KVT_HAVE_XATTR) tool({"/usr/bin/setfattr", "-n", "user.kvt", "-v", "kept", font});
    HeldFile held = hold();
    FailingFileSystem fs;
    fs.fail(c.call, c.err);
    if (c.shows_more) {
      fs.after_stat = [&](struct stat& st) {
        if (!same_file(st, held.as_read())) st.st_mode |= 0666;
      };
    }
    ReplaceResult r = replace_atomically(held, header, data, fs);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.error;
    EXPECT_EQ(r.not_kept, c.not_kept) << c.what;
    struct stat st;
    ASSERT_EQ(stat(font.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.mode) << c.what;
    EXPECT_EQ(test::read_bytes(font),
              c.status == ReplaceResult::Status::replaced ? replaced() : original)
        << c.what;
    EXPECT_EQ(folder(), std::vector<std::string>{"font.fnt"}) << c.what;
  }
}

#if KVT_HAVE_XATTR
// A security module labels every new file (SELinux): a label the new file
// has already, with the old one's value, needs no privilege to keep and is
// not said to be lost; one it has with another value is.
TEST_F(ReplaceAtomically, AnAttributeTheNewFileHasAlreadyIsKept) {
  // Setting any attribute needs a privilege here; the new file reads as
  // labelled with label.
  struct Labelling : ForwardingFileSystem {
    std::string label;
    Labelling() : ForwardingFileSystem(system_file_system()) {}
    ssize_t fgetxattr(int, const char* name, void* value, std::size_t size) override {
      if (std::string_view(name) != "user.label" || size < label.size()) {
        errno = ENODATA;
        return -1;
      }
      std::memcpy(value, label.data(), label.size());
      return static_cast<ssize_t>(label.size());
    }
    int fsetxattr(int, const char*, const void*, std::size_t) override {
      errno = EPERM;
      return -1;
    }
  };
  const std::string font = dir / "font.fnt";
  for (const char* label : {"old", "new"}) {
    test::write_bytes(font, original);
    test::ProgramResult set = test::run_program(
        test::ProgramRun{{"/usr/bin/setfattr", "-n", "user.label", "-v", "old", font}, "", ""});
    ASSERT_EQ(set.exit_status, 0) << set.err;
    Labelling fs;
    fs.label = label;
    ReplaceResult r = replace_atomically(hold(), header, data, fs);
    EXPECT_EQ(r.status, ReplaceResult::Status::replaced) << r.error;
    EXPECT_EQ(r.not_kept, std::string(label) == "old"
                              ? std::vector<std::string>{}
                              : std::vector<std::string>{"its extended attribute user.label"})
        << label;
  }
}

// The list of names is what the file system says: one that grows at every
// call is given up on, said, and hangs nothing; a last name without its
// zero byte ends at the list's end and is kept as any other.
TEST_F(ReplaceAtomically, AListOfAttributesThatMisbehavesIsSaidNotFollowed) {
  struct Listing : ForwardingFileSystem {
    bool grows = false;
    Listing() : ForwardingFileSystem(system_file_system()) {}
    ssize_t listxattr(const char*, char* names, std::size_t size) override {
      static constexpr std::string_view unended = "user.kvt";
      if (grows) return static_cast<ssize_t>(size + 1);
      if (size >= unended.size()) std::memcpy(names, unended.data(), unended.size());
      return static_cast<ssize_t>(unended.size());
    }
  };
  const std::string font = dir / "font.fnt";
  for (bool grows : {true, false}) {
    test::write_bytes(font, original);
    test::ProgramResult set = test::run_program(
        test::ProgramRun{{"/usr/bin/setfattr", "-n", "user.kvt", "-v", "kept", font}, "", ""});
    ASSERT_EQ(set.exit_status, 0) << set.err;
    Listing fs;
    fs.grows = grows;
    ReplaceResult r = replace_atomically(hold(), header, data, fs);
    EXPECT_EQ(r.status, ReplaceResult::Status::replaced) << r.error;
    EXPECT_EQ(r.not_kept, grows ? std::vector<std::string>{"its extended attributes (" +
                                                           std::string(std::strerror(ERANGE)) + ")"}
                                : std::vector<std::string>{})
        << grows;
    char value[8] = {};
    EXPECT_EQ(getxattr(font.c_str(), "user.kvt", value, sizeof value), grows ? -1 : 4) << grows;
  }
}
#endif

}  // namespace
}  // namespace kvt
