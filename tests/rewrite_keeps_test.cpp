// What a rewrite keeps beyond the bytes, tried on the built tools with real
// users and groups: kvtgen rewriting a font and kvtconv writing over an
// output give nobody access they did not have, keep the access control
// list, the extended attributes and the set-ID bits, and say in one line
// what they could not keep. Read back with the system's own getfacl and
// getfattr, so that the tools' libraries are not what checks them.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/test_users.h"
#include "system/platform.h"

namespace kvt {
namespace {

using test::ProgramResult;
using test::ProgramRun;
using test::TempDir;
using test::TestUser;

// A tool that rewrites one file of a folder: its name there and how to run it.
struct Tool {
  const char* name;
  const char* file;  // the file it rewrites
  std::vector<std::string> argv;
  std::string input;
};

std::vector<std::uint8_t> kvt_font() {
  std::vector<std::uint8_t> font = {0x4B, 0x56, 0x54, 0x00, 8, 8, 95, 32, 0, 0, 0, 0, 0, 0, 0, 0};
  const std::vector<std::uint8_t> glyphs = test::counting_bytes(760);
  font.insert(font.end(), glyphs.begin(), glyphs.end());
  return font;
}

const Tool tools[] = {
    {"kvtgen", "font.fnt", {KVTGEN_PATH, "font"}, "\r\r\r\r"},
    {"kvtconv", "out.kvt", {KVTCONV_PATH, "in.kvt", "out.kvt"}, ""},
};

ProgramResult run(std::vector<std::string> argv, const std::string& cwd = "",
                  const TestUser* user = nullptr, const std::string& input = "") {
  ProgramRun r{std::move(argv), cwd, input};
  if (user != nullptr) {
    r.uid = user->uid;
    r.groups = user->groups;
  }
  return test::run_program(r);
}

ProgramResult run_tool(const Tool& tool, const std::string& folder, const TestUser* user) {
  return run(tool.argv, folder, user, tool.input);
}

// What the system's tools show of a file beyond its bytes: its access
// control list with numbers for names, its extended attributes (those the
// caller may see), and its owner, group and mode.
std::string acl_of(const std::string& path) {
  return run({"/usr/bin/getfacl", "-n", "-p", "--omit-header", path}).out;
}
std::string xattrs_of(const std::string& path) {
  ProgramResult r = run({"/usr/bin/getfattr", "-d", "-m", "-", "--absolute-names", path});
  return r.out;
}
std::string stat_of(const std::string& path) {
  return run({"/usr/bin/stat", "-c", "%U:%G %a", path}).out;
}
std::string joined(std::initializer_list<std::string_view> parts) {
  std::string all;
  for (std::string_view p : parts) all += p;
  return all;
}
bool can_write(const TestUser& user, const std::string& path) {
  return run({"/usr/bin/test", "-w", path}, "", &user).exit_status == 0;
}
void must(const std::vector<std::string>& argv) {
  ProgramResult r = run(argv);
  ASSERT_EQ(r.exit_status, 0) << argv[0] << ": " << r.err;
}

class RewriteKeeps : public testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make users";
    ASSERT_EQ(team.error(), "");
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    shared = dir / "shared";
    ASSERT_EQ(mkdir(shared.c_str(), 0770), 0);
    ASSERT_EQ(chmod(shared.c_str(), 0770), 0);
    ASSERT_EQ(chown(shared.c_str(), team.alice().uid, team.team_gid()), 0);
  }
  // A fresh file for the tool in folder, owned by uid:gid with mode, and
  // the input kvtconv reads.
  void make(const Tool& tool, const std::string& folder, uid_t uid, gid_t gid, mode_t mode) {
    test::write_bytes(folder + "/in.kvt", kvt_font());
    ASSERT_EQ(chmod((folder + "/in.kvt").c_str(), 0644), 0);
    const std::string file = folder + "/" + tool.file;
    test::write_bytes(file, test::counting_bytes(800));
    ASSERT_EQ(chown(file.c_str(), uid, gid), 0);
    ASSERT_EQ(chmod(file.c_str(), mode), 0);
  }

  test::TestTeam team;
  TempDir dir;
  std::string shared;
};

// Lists and attributes are kept only where the build has them.
#define KVT_SKIP_WITHOUT_LISTS()                                   \
  if (!KVT_HAVE_LIBACL || !KVT_HAVE_XATTR) {                       \
    GTEST_SKIP() << "built without libacl or extended attributes"; \
  }

// The mask of a file's list is what the mode shows as the group's bits:
// taken for the group's own, it let every member of the team write a font
// that only one named user could.
TEST_F(RewriteKeeps, NoMemberGainsAccessThroughTheListsMask) {
  KVT_SKIP_WITHOUT_LISTS();
  const TestUser &alice = team.alice(), &bob = team.bob();
  for (const Tool& tool : tools) {
    for (const TestUser* by : {static_cast<const TestUser*>(nullptr), &bob}) {
      const char* who = by == nullptr ? "root" : "bob";
      make(tool, shared, 0, team.team_gid(), 0640);
      const std::string file = shared + "/" + tool.file;
      must({"/usr/bin/setfacl", "-m", "u:" + std::to_string(bob.uid) + ":rw", file});
      const std::string acl = acl_of(file);
      ASSERT_FALSE(can_write(alice, file));
      ProgramResult r = run_tool(tool, shared, by);
      EXPECT_EQ(r.exit_status, 0) << tool.name << " by " << who << ": " << r.err;
      EXPECT_FALSE(can_write(alice, file)) << tool.name << " by " << who << " let alice write";
      EXPECT_TRUE(can_write(bob, file)) << tool.name << " by " << who;
      if (by == nullptr) {
        EXPECT_EQ(acl_of(file), acl) << tool.name;
        EXPECT_EQ(r.err.find("could not keep"), std::string::npos) << r.err;
      }
    }
  }
}

// A file system of its own kind for a test: tmpfs, or an image made with
// mkfs and loop-mounted; unmounted at the end.
class MountedFs {
 public:
  explicit MountedFs(const std::string& kind) : at_(dir_ / "mnt") {
    mkdir(at_.c_str(), 0755);
    chmod(dir_.path().c_str(), 0755);
    if (kind == "tmpfs") {
      mounted_ = mount("kvt-test", at_.c_str(), "tmpfs", 0, "size=1m,mode=0755") == 0;
      if (!mounted_) error_ = "mount failed";
      return;
    }
    const std::string image = dir_ / "disk.img";
    std::ofstream(image).close();
    // xfs takes 300 MiB at the least; the image is sparse.
    if (truncate(image.c_str(), 320 << 20) != 0) return;
    ProgramResult made = run({"/sbin/mkfs." + kind, kind == "xfs" ? "-q" : "-qF", image});
    ProgramResult mounted =
        made.exit_status == 0 ? run({"/bin/mount", "-o", "loop", image, at_}) : made;
    mounted_ = mounted.exit_status == 0;
    error_ = mounted.err;
  }
  ~MountedFs() {
    if (mounted_) umount(at_.c_str());
  }
  MountedFs(const MountedFs&) = delete;
  MountedFs& operator=(const MountedFs&) = delete;
  bool mounted() const { return mounted_; }
  const std::string& error() const { return error_; }
  const std::string& at() const { return at_; }

 private:
  TempDir dir_;
  std::string at_;
  bool mounted_ = false;
  std::string error_;
};

// Root keeps everything. A member of the team keeps the list and the user
// attribute, but may not set one of the security names: that is said.
// Trusted attributes are root's alone to see, so a member's rewrite cannot
// know of them.
TEST_F(RewriteKeeps, TheListAndAttributesOnExt4XfsAndTmpfs) {
  KVT_SKIP_WITHOUT_LISTS();
  const TestUser &alice = team.alice(), &bob = team.bob();
  for (const char* fs : {"ext4", "xfs", "tmpfs"}) {
    MountedFs mounted(fs);
    ASSERT_TRUE(mounted.mounted()) << fs << ": " << mounted.error();
    const std::string folder = mounted.at() + "/shared";
    ASSERT_EQ(mkdir(folder.c_str(), 0770), 0);
    ASSERT_EQ(chmod(folder.c_str(), 0770), 0);
    ASSERT_EQ(chown(folder.c_str(), alice.uid, team.team_gid()), 0);
    for (const Tool& tool : tools) {
      for (const TestUser* by : {static_cast<const TestUser*>(nullptr), &bob}) {
        const char* who = by == nullptr ? "root" : "bob";
        make(tool, folder, alice.uid, team.team_gid(), 0660);
        const std::string file = folder + "/" + tool.file;
        must({"/usr/bin/setfacl", "-m", "u:65534:r,g:" + std::to_string(alice.gid) + ":rw", file});
        must({"/usr/bin/setfattr", "-n", "user.origin", "-v", "drawn by hand", file});
        must({"/usr/bin/setfattr", "-n", "security.kvt-test", "-v", "label", file});
        must({"/usr/bin/setfattr", "-n", "trusted.kvt-test", "-v", "root's", file});
        const std::string acl = acl_of(file), xattrs = xattrs_of(file);
        ProgramResult r = run_tool(tool, folder, by);
        ASSERT_EQ(r.exit_status, 0) << tool.name << " by " << who << " on " << fs << ": " << r.err;
        EXPECT_EQ(acl_of(file), acl) << tool.name << " by " << who << " on " << fs;
        if (by == nullptr) {
          EXPECT_EQ(xattrs_of(file), xattrs) << tool.name << " on " << fs;
          EXPECT_EQ(stat_of(file), alice.name + ":" + team.team() + " 660\n");
          EXPECT_EQ(r.err, "") << tool.name << " on " << fs;
        } else {
          const std::string kept = xattrs_of(file);
          EXPECT_NE(kept.find("user.origin=\"drawn by hand\""), std::string::npos) << kept;
          EXPECT_EQ(kept.find("security.kvt-test"), std::string::npos) << kept;
          // The owner (only root may give a file away) and the attribute,
          // in one line.
          const std::string was = alice.name + ":" + team.team(),
                            now = bob.name + ":" + team.team();
          const std::string said =
              std::string(tool.name) == "kvtconv"
                  ? joined({"kvtconv: out.kvt could not keep its owner and group ", was, " (now ",
                            now, ") and its extended attribute security.kvt-test\n"})
                  : joined({"\nkvtgen: FONT.FNT now belongs to ", now, " (it was ", was,
                            "), and could not keep its extended attribute security.kvt-test\n"});
          EXPECT_EQ(r.err, said) << tool.name << " on " << fs << ": " << r.err;
        }
      }
    }
  }
}

// Where the group cannot be kept (bob is not in alice's), the list's entry
// for the owning group, now bob's, gives no more than everyone had; the
// named entries keep what they gave.
TEST_F(RewriteKeeps, AListsGroupEntryForAnotherGroupIsNoWiderThanEveryones) {
  KVT_SKIP_WITHOUT_LISTS();
  const TestUser &alice = team.alice(), &bob = team.bob();
  ASSERT_EQ(chmod(shared.c_str(), 0777), 0);
  for (const Tool& tool : tools) {
    make(tool, shared, alice.uid, alice.gid, 0676);
    const std::string file = shared + "/" + tool.file;
    must({"/usr/bin/setfacl", "-m", "u:65534:r", file});
    ProgramResult r = run_tool(tool, shared, &bob);
    EXPECT_EQ(r.exit_status, 0) << tool.name << ": " << r.err;
    EXPECT_EQ(acl_of(file), "user::rw-\nuser:65534:r--\ngroup::rw-\nmask::rwx\nother::rw-\n\n")
        << tool.name;
    EXPECT_EQ(stat_of(file), bob.name + ":" + bob.name + " 676\n") << tool.name;
  }
}

// A font's folder may have a default list, which every new file in it
// takes: the new font must not keep entries the old one lacked. Where
// libacl cannot be loaded (a file of its name that is no library is found
// first), the new font's list cannot be read, yet it gets no entry either;
// and a font that had a list loses it, saying so, its group given no more
// than everyone.
TEST_F(RewriteKeeps, AFoldersDefaultListGivesNobodyAccessWithOrWithoutLibacl) {
  if (!KVT_HAVE_XATTR) GTEST_SKIP() << "built without extended attributes";
  const TestUser &alice = team.alice(), &bob = team.bob();
  const std::string no_libacl = dir / "lib";
  ASSERT_EQ(mkdir(no_libacl.c_str(), 0755), 0);
  test::write_bytes(no_libacl + "/libacl.so.1", test::counting_bytes(64));
  must({"/usr/bin/setfacl", "-d", "-m", "u:65534:rw", shared});
  for (const Tool& tool : tools) {
    const std::string file = shared + "/" + tool.file;
    for (bool loads : {true, false}) {
      std::vector<std::string> argv = {"/usr/bin/env",
                                       "LD_LIBRARY_PATH=" + (loads ? std::string() : no_libacl)};
      argv.insert(argv.end(), tool.argv.begin(), tool.argv.end());
      make(tool, shared, 0, team.team_gid(), 0660);
      must({"/usr/bin/setfacl", "-b", file});
      ASSERT_EQ(acl_of(file), "user::rw-\ngroup::rw-\nother::---\n\n");
      ProgramResult r = run(argv, shared, nullptr, tool.input);
      EXPECT_EQ(r.exit_status, 0) << tool.name << ": " << r.err;
      EXPECT_EQ(acl_of(file), "user::rw-\ngroup::rw-\nother::---\n\n")
          << tool.name << (loads ? "" : " without libacl");
      EXPECT_EQ(r.err, "") << tool.name;
      if (loads) continue;
      ASSERT_EQ(chmod(file.c_str(), 0640), 0);
      must({"/usr/bin/setfacl", "-m", "u:" + std::to_string(bob.uid) + ":rw", file});
      ASSERT_FALSE(can_write(alice, file));
      r = run(argv, shared, nullptr, tool.input);
      EXPECT_EQ(r.exit_status, 0) << tool.name << ": " << r.err;
      EXPECT_EQ(acl_of(file), "user::rw-\ngroup::---\nother::---\n\n") << tool.name;
      EXPECT_FALSE(can_write(alice, file)) << tool.name;
      const std::string said = std::string(tool.name) == "kvtconv"
                                   ? "kvtconv: out.kvt could not keep"
                                   : "\nkvtgen: FONT.FNT could not keep";
      EXPECT_EQ(r.err, said + " its access control list (Operation not supported)\n") << tool.name;
    }
  }
}

// FAT through FUSE (fusefat), as a user's stick may be mounted: it stores
// no owner and no permissions and fails chmod with ENOSYS. kvtgen rewrites a
// font there and kvtconv makes an output and writes over it, saying nothing.
TEST(FontsOnFuseFat, AreMadeAndConvertedAsOnAnyOther) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount";
  TempDir dir;
  const std::string image = dir / "stick.img", mnt = dir / "mnt";
  ASSERT_EQ(mkdir(mnt.c_str(), 0755), 0);
  std::ofstream(image).close();
  ASSERT_EQ(truncate(image.c_str(), 16 << 20), 0);
  must({"/bin/busybox", "mkdosfs", image});
  must({"/usr/bin/fusefat", "-o", "rw+", image, mnt});
  struct Unmount {
    const std::string& at;
    ~Unmount() { run({"/usr/bin/fusermount", "-u", at}); }
  } unmount{mnt};
  test::write_bytes(mnt + "/font.fnt", test::counting_bytes(760));
  test::write_bytes(mnt + "/in.kvt", kvt_font());
  struct Step {
    const Tool& tool;
    const char* what;
  };
  for (const Step& step : {Step{tools[0], "a font rewritten"}, Step{tools[1], "a new output"},
                           Step{tools[1], "over an output"}}) {
    ProgramResult r = run_tool(step.tool, mnt, nullptr);
    EXPECT_EQ(r.exit_status, 0) << step.what << ": " << r.err;
    EXPECT_EQ(r.err, "") << step.what;
  }
  std::vector<std::uint8_t> made = kvt_font();
  EXPECT_EQ(test::read_bytes(mnt + "/font.fnt"), made);
  EXPECT_EQ(test::read_bytes(mnt + "/out.kvt"), made);
  // The names as they were: the font found as FONT.FNT keeps its own.
  EXPECT_EQ(test::list_folder(mnt), (std::vector<std::string>{"font.fnt", "in.kvt", "out.kvt"}));
}

// The kernel clears set-ID bits when a user without the privilege to keep
// them writes: the mode comes after the last byte, so an ordinary owner
// rewriting their own font keeps them, with the owner and group they are
// for. kvtconv keeps none on an output: a font is no program.
TEST_F(RewriteKeeps, SetIdBitsStayForAnOrdinaryOwner) {
  const TestUser& alice = team.alice();
  const Tool& maker = tools[0];
  struct Case {
    gid_t gid;
    mode_t mode;
  };
  for (const Case& c : {Case{alice.gid, 04755}, Case{team.team_gid(), 02775}}) {
    make(maker, shared, alice.uid, c.gid, c.mode);
    const std::string file = shared + "/" + maker.file, before = stat_of(file);
    ProgramResult r = run_tool(maker, shared, &alice);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(stat_of(file), before);
  }
}

// The rename is refused in an append-only folder, and so is removing the
// new file: its name is said, and the next run says it cannot remove it.
TEST_F(RewriteKeeps, ALeftoverInAnAppendOnlyFolderIsNamed) {
  const Tool& maker = tools[0];
  const std::string folder = dir / "append-only";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  make(maker, folder, 0, 0, 0644);
  ProgramResult set = run({"/usr/bin/chattr", "+a", folder});
  if (set.exit_status != 0) GTEST_SKIP() << "no append-only folders here: " << set.err;
  ProgramResult first = run_tool(maker, folder, nullptr);
  ProgramResult second = run_tool(maker, folder, nullptr);
  must({"/usr/bin/chattr", "-a", folder});
  std::vector<std::string> left;  // what the two runs left
  for (const std::string& name : test::list_folder(folder)) {
    if (name.starts_with(".")) left.push_back(std::string(folder).append("/").append(name));
  }
  ASSERT_EQ(left.size(), 2u);
  if (first.err.find(left[0]) == std::string::npos) std::swap(left[0], left[1]);
  EXPECT_EQ(first.exit_status, 1);
  EXPECT_NE(first.err.find("cannot write FONT.FNT (cannot rename over the old file: Operation "
                           "not permitted; the new file " +
                           left[0] +
                           " is left beside it and cannot be removed: Operation not "
                           "permitted); it is unchanged\n"),
            std::string::npos)
      << first.err;
  EXPECT_EQ(second.err.find("kvtgen: cannot remove " + left[0] +
                            " (Operation not permitted), left by an earlier run\n"),
            0u)
      << second.err;
  EXPECT_EQ(test::read_bytes(folder + "/" + maker.file), test::counting_bytes(800));
}

// In a sticky folder (as /tmp is) only its owner may remove a file: what a
// killed run of alice's left, bob's run cannot remove, and says so.
TEST_F(RewriteKeeps, ALeftoverInAStickyFolderIsNamed) {
  const TestUser &alice = team.alice(), &bob = team.bob();
  const Tool& maker = tools[0];
  const std::string folder = dir / "sticky";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  ASSERT_EQ(chmod(folder.c_str(), 01777), 0);
  make(maker, folder, bob.uid, bob.gid, 0644);
  const std::string left = folder + "/.font.fnt.kvtgen-Ab12Cd";
  test::write_bytes(left, test::counting_bytes(776));
  ASSERT_EQ(chown(left.c_str(), alice.uid, alice.gid), 0);
  ProgramResult r = run_tool(maker, folder, &bob);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err.find("kvtgen: cannot remove " + left +
                       " (Operation not permitted), left by an earlier run\n"),
            0u)
      << r.err;
  EXPECT_TRUE(std::filesystem::exists(left));
}

}  // namespace
}  // namespace kvt
