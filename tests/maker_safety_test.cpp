// The built maker never leaves a user without their font: not when input
// ends, not when it is killed, not when the disk refuses the new file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <sstream>
#include <tuple>

#include "maker_run.h"
#include "real_machine/real_machine.h"
#include "support/failing_file_system.h"
#include "support/fonts.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/test_users.h"
#include "system/platform.h"

namespace kvt {
namespace {

using test::ProgramRun;
using test::TempDir;

const std::string enters = "\r\r\r\r";

// The new font that four Enters make of raw.
std::vector<std::uint8_t> made_of(const std::vector<std::uint8_t>& raw) {
  std::vector<std::uint8_t> font(16 + 760, 0);
  const std::uint8_t header[] = {0x4B, 0x56, 0x54, 0x00, 8, 8, 95, 32};
  std::copy(std::begin(header), std::end(header), font.begin());
  std::copy(raw.begin(), raw.begin() + 760, font.begin() + 16);
  return font;
}

// Keys for a 255x255 font of 95 characters: 775,200 bytes of glyphs.
std::string keys_for_a_big_font() {
  std::string down9;
  for (int i = 0; i < 9; ++i) down9 += "\x1b[B";
  return down9 + "\r" + down9 + "\r\r\r";
}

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

// A crash right after the maker's exit keeps the new font: an ext4 image,
// loop-mounted, is shut down without writing its journal, as a power cut
// would leave it, and mounted again.
TEST(MakerSafety, TheNewFontSurvivesACrashRightAfterExit) {
  TempDir dir;
  const std::string image = dir / "disk.img", mnt = dir / "mnt";
  mkdir(mnt.c_str(), 0755);
  std::ofstream(image).close();
  ASSERT_EQ(truncate(image.c_str(), 32 << 20), 0);
  auto run = [](std::vector<std::string> argv) {
    return test::run_program(ProgramRun{std::move(argv), "", ""});
  };
  test::ProgramResult made = run({"/sbin/mkfs.ext4", "-q", "-F", image});
  ASSERT_EQ(made.exit_status, 0) << made.err;
  test::ProgramResult mounted = run({"/bin/mount", "-o", "loop", image, mnt});
  if (mounted.exit_status != 0)
    GTEST_SKIP() << "cannot loop-mount an ext4 image here: " << mounted.err;
  auto raw = test::counting_bytes(760);
  test::write_bytes(mnt + "/font.fnt", raw);
  sync();
  test::ProgramResult r = test::run_program(ProgramRun{{KVTGEN_PATH, "font"}, mnt, enters});
  test::ProgramResult down = run({"/usr/sbin/xfs_io", "-x", "-c", "shutdown", mnt});
  run({"/bin/umount", mnt});
  ASSERT_EQ(down.exit_status, 0) << down.err;
  ASSERT_EQ(run({"/bin/mount", "-o", "loop", image, mnt}).exit_status, 0);
  auto after = test::read_bytes(mnt + "/font.fnt");
  auto names = test::list_folder(mnt);
  run({"/bin/umount", mnt});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(after, made_of(raw));
  EXPECT_EQ(names, (std::vector<std::string>{"font.fnt", "lost+found"}));
}

// A team sharing a font folder: alice's font, written by bob through their
// group, stays in the group, and alice keeps reading and writing it; root
// keeps the owner as well. Where the owner or group could not be kept, one
// line after the run says so.
TEST(MakerSafety, ATeamSharingAFolderNeverLocksAMemberOut) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make users";
  test::TestTeam team;
  ASSERT_EQ(team.error(), "");
  const test::TestUser &alice = team.alice(), &bob = team.bob();
  TempDir dir;
  chmod(dir.path().c_str(), 0755);
  const std::string shared = dir / "shared", font = shared + "/font.fnt";
  mkdir(shared.c_str(), 0700);
  ASSERT_EQ(chmod(shared.c_str(), 0770), 0);
  ASSERT_EQ(chown(shared.c_str(), alice.uid, team.team_gid()), 0);
  auto raw = test::counting_bytes(760);
  auto run_as = [&](const test::TestUser* user) {
    ProgramRun run{{KVTGEN_PATH, "font"}, shared, enters};
    if (user != nullptr) {
      run.uid = user->uid;
      run.groups = user->groups;
    }
    return test::run_program(run);
  };
  auto owner_of = [](const std::string& path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return std::tuple{st.st_uid, st.st_gid, st.st_mode & 07777};
  };
  auto note = [](const std::string& now, const std::string& was) {
    return "\nkvtgen: FONT.FNT now belongs to " + now + " (it was " + was + ")\n";
  };
  const std::string alice_team = alice.name + ":" + team.team(),
                    bob_team = bob.name + ":" + team.team();
  auto make_font = [&](uid_t uid, gid_t gid, mode_t mode) {
    test::write_bytes(font, raw);
    ASSERT_EQ(chown(font.c_str(), uid, gid), 0);
    ASSERT_EQ(chmod(font.c_str(), mode), 0);
  };

  // Bob may not give the file to alice, but he may keep it in the group.
  make_font(alice.uid, team.team_gid(), 0660);
  test::ProgramResult r = run_as(&bob);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, note(bob_team, alice_team));
  EXPECT_EQ(owner_of(font), std::tuple(bob.uid, team.team_gid(), 0660u));
  EXPECT_EQ(test::read_bytes(font), made_of(raw));
  // Alice reads and rewrites it through the group.
  r = run_as(&alice);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, note(alice_team, bob_team));
  EXPECT_EQ(owner_of(font), std::tuple(alice.uid, team.team_gid(), 0660u));
  EXPECT_EQ(test::read_bytes(font), made_of(made_of(raw)));

  // Her own font in her group: nothing to tell. Root keeps owner and group,
  // and the set-group-ID bit, which a change of group would clear.
  make_font(alice.uid, team.team_gid(), 0660);
  r = run_as(&alice);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(owner_of(font), std::tuple(alice.uid, team.team_gid(), 0660u));
  make_font(alice.uid, team.team_gid(), 02670);
  r = run_as(nullptr);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(owner_of(font), std::tuple(alice.uid, team.team_gid(), 02670u));

  // A group bob is not in cannot be kept: the font is then his and his
  // group's, whose members get no more than everyone had (here rw, not rwx).
  ASSERT_EQ(chmod(shared.c_str(), 0777), 0);
  make_font(alice.uid, alice.gid, 0676);
  r = run_as(&bob);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, note(bob.name + ":" + bob.name, alice.name + ":" + alice.name));
  EXPECT_EQ(owner_of(font), std::tuple(bob.uid, bob.gid, 0666u));
}

// The rename gives the font's name the new file; its other names (hard
// links) still lead to the old one, and the run says so.
TEST(MakerSafety, AHardLinkedFontIsRewrittenUnderItsNameAndSaysSo) {
  struct Case {
    std::vector<std::string> links;
    std::string says;
  };
  const Case cases[] = {
      {{}, ""},
      {{"other.fnt"}, "\nkvtgen: FONT.FNT has 1 other hard link, which keeps the old contents\n"},
      {{"a.fnt", "b.fnt"},
       "\nkvtgen: FONT.FNT has 2 other hard links, which keep the old contents\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    auto raw = test::counting_bytes(760);
    test::write_bytes(dir / "font.fnt", raw);
    for (const std::string& link : c.links)
      ASSERT_EQ(::link((dir / "font.fnt").c_str(), (dir / link).c_str()), 0);
    test::ProgramResult r =
        test::run_program(ProgramRun{{KVTGEN_PATH, "font"}, dir.path().string(), enters});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.err, c.says);
    EXPECT_EQ(test::read_bytes(dir / "font.fnt"), made_of(raw));
    for (const std::string& link : c.links) {
      EXPECT_EQ(test::read_bytes(dir / link), raw) << link;
    }
    struct stat st;
    ASSERT_EQ(stat((dir / "font.fnt").c_str(), &st), 0);
    EXPECT_EQ(st.st_nlink, 1u);
  }
}

TEST(MakerSafety, CaseTwinsAndAmbiguousNames) {
  TempDir dir;
  auto lower = test::counting_bytes(760, 1), upper = test::counting_bytes(3224, 2);
  test::write_bytes(dir / "myfont.fnt", lower);
  test::write_bytes(dir / "MYFONT.FNT", upper);
  test::ProgramResult r =
      test::run_program(ProgramRun{{KVTGEN_PATH, "myfont.fnt"}, dir.path().string(), enters});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(test::read_bytes(dir / "myfont.fnt"), made_of(lower));  // the file the user named
  EXPECT_EQ(test::read_bytes(dir / "MYFONT.FNT"), upper);

  // Neither spelling typed matches exactly: no guess, nothing written.
  TempDir twins;
  test::write_bytes(twins / "Myfont.fnt", lower);
  test::write_bytes(twins / "mYfont.fnt", upper);
  for (const char* tool : {KVTGEN_PATH, KVTVIEW_PATH}) {
    r = test::run_program(ProgramRun{{tool, "myfont.fnt"}, twins.path().string(), enters});
    EXPECT_EQ(r.exit_status, 1) << tool;
    EXPECT_EQ(r.out, "") << tool;  // before the first prompt
    const std::string command = tool == std::string(KVTGEN_PATH) ? "kvtgen" : "kvtview";
    EXPECT_EQ(r.err, command +
                         ": MYFONT.FNT matches several files that differ only in case; name one "
                         "of them exactly:\n  Myfont.fnt\n  mYfont.fnt\n");
  }
  EXPECT_EQ(test::read_bytes(twins / "Myfont.fnt"), lower);
  EXPECT_EQ(test::read_bytes(twins / "mYfont.fnt"), upper);

  // An entry that only starts with the name is another file, never the
  // one rewritten: a backup beside a font that is not there.
  TempDir backup;
  test::write_bytes(backup / "font.fnt.orig", lower);
  r = test::run_program(ProgramRun{{KVTGEN_PATH, "font"}, backup.path().string(), enters});
  EXPECT_EQ(r.exit_status, 1) << r.out << r.err;
  EXPECT_EQ(r.out, "File not found: FONT.FNT");
  EXPECT_EQ(test::read_bytes(backup / "font.fnt.orig"), lower);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(backup.path()),
                          std::filesystem::directory_iterator()),
            1);
}

TEST(MakerSafety, ASecondMakerOnTheSameFontIsRefused) {
  TempDir dir;
  auto raw = test::counting_bytes(760);
  test::write_bytes(dir / "font.fnt", raw);
  test::StartedProgram first(ProgramRun{{KVTGEN_PATH, "font"}, dir.path().string(), ""});
  ASSERT_TRUE(first.wait_for_output("Width: "));
  test::ProgramResult second =
      test::run_program(ProgramRun{{KVTGEN_PATH, "FONT.FNT"}, dir.path().string(), enters});
  EXPECT_EQ(second.exit_status, 1);
  EXPECT_EQ(second.out, "");
  EXPECT_EQ(second.err,
            "kvtgen: FONT.FNT is being rewritten by another kvtgen; try again once it has "
            "finished\n");
  // The viewer takes no lock.
  test::ProgramResult viewer =
      test::run_program(ProgramRun{{KVTVIEW_PATH, "font.fnt"}, dir.path().string(), ""});
  EXPECT_EQ(viewer.out, "Invalid file");
  test::ProgramResult r = first.finish(enters);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(test::read_bytes(dir / "font.fnt"), made_of(raw));
}

TEST(MakerSafety, AFontChangedDuringThePromptsIsNotOverwritten) {
  struct Case {
    const char* what;
    void (*change)(const std::string& path);
  };
  const Case cases[] = {
      {"written in place",
       [](const std::string& p) {
         std::ofstream f(p, std::ios::binary | std::ios::app);
         f << "more glyphs";
       }},
      {"replaced by another file",
       [](const std::string& p) {
         test::write_bytes(p + ".new", test::counting_bytes(760, 9));
         std::filesystem::rename(p + ".new", p);
       }},
      // Only the modification time tells this one: the same file, the same size.
      {"overwritten in place, same size",
       [](const std::string& p) {
         struct stat before;
         ASSERT_EQ(stat(p.c_str(), &before), 0);
         int fd = open(p.c_str(), O_WRONLY);
         ASSERT_GE(fd, 0);
         auto bytes = test::counting_bytes(760, 9);
         ASSERT_EQ(write(fd, bytes.data(), bytes.size()), 760);
         // A clock tick coarser than the two writes must not hide the change.
         timespec times[2] = {before.st_atim, before.st_mtim};
         times[1].tv_sec += 2;
         ASSERT_EQ(futimens(fd, times), 0);
         close(fd);
         struct stat after;
         ASSERT_EQ(stat(p.c_str(), &after), 0);
         ASSERT_EQ(after.st_ino, before.st_ino);
         ASSERT_EQ(after.st_size, before.st_size);
       }},
      // Only the change time tells this one, which no writer can set back.
      {"overwritten in place, same size, times put back",
       [](const std::string& p) {
         struct stat before;
         ASSERT_EQ(stat(p.c_str(), &before), 0);
         test::wait_for_a_later_change_time(p);
         int fd = open(p.c_str(), O_WRONLY);
         ASSERT_GE(fd, 0);
         auto bytes = test::counting_bytes(760, 9);
         ASSERT_EQ(write(fd, bytes.data(), bytes.size()), 760);
         timespec times[2] = {before.st_atim, before.st_mtim};
         ASSERT_EQ(futimens(fd, times), 0);
         close(fd);
         struct stat after;
         ASSERT_EQ(stat(p.c_str(), &after), 0);
         ASSERT_EQ(after.st_ino, before.st_ino);
         ASSERT_EQ(after.st_size, before.st_size);
         ASSERT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
         ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
       }},
  };
  for (const Case& c : cases) {
    TempDir dir;
    test::write_bytes(dir / "font.fnt", test::counting_bytes(760));
    test::StartedProgram maker(ProgramRun{{KVTGEN_PATH, "font"}, dir.path().string(), ""});
    ASSERT_TRUE(maker.wait_for_output("Width: "));
    c.change(dir / "font.fnt");
    auto changed = test::read_bytes(dir / "font.fnt");
    test::ProgramResult r = maker.finish(enters);
    EXPECT_EQ(r.exit_status, 1) << c.what;
    EXPECT_EQ(r.err,
              "\nkvtgen: FONT.FNT changed on disk after it was read; nothing was written, run "
              "again to convert what it holds now\n")
        << c.what;
    EXPECT_EQ(test::read_bytes(dir / "font.fnt"), changed) << c.what;
    EXPECT_EQ(test::list_folder(dir.path().string()), std::vector<std::string>{"font.fnt"});
  }
}

// A signal delivered to the maker at a chosen system call of the replace,
// by strace's fault injection: the font afterwards is the old one or the
// new one, whole, and the status says which. A SIGKILL leaves a complete
// new file beside it only between the calls that name it and rename it
// (from its creation on where the system has no unnamed files); the next
// kvtgen on the font removes it before its first prompt.
TEST(MakerSafety, ASignalDuringTheReplaceLeavesOneWholeFontAndTheNextRunClearsUp) {
  const std::string strace = "/usr/bin/strace";
  {
    test::ProgramResult probe =
        test::run_program(ProgramRun{{strace, "-o", "/dev/null", "/bin/true"}, "", ""});
    if (probe.exit_status != 0) GTEST_SKIP() << "strace cannot trace here: " << probe.err;
  }
  const std::string rename_calls = "rename,renameat,renameat2";
  struct Case {
    std::string calls;  // where the signal lands
    int sig;
    bool new_font;  // then the run got past the rename and exits 0
  };
  const Case cases[] = {
      {"fchmod", SIGKILL, false},  // the new file just made
      {"fchmod", SIGTERM, false},
      {"fsync,fdatasync", SIGKILL, false},  // written, before its flush
      {"fsync,fdatasync", SIGTERM, false},
      {"linkat", SIGTERM, true},  // the last steps: the signal waits
      {rename_calls, SIGTERM, true},
      {rename_calls, SIGKILL, false},  // named, not yet renamed
  };
  for (const Case& c : cases) {
    TempDir dir;
    auto raw = test::counting_bytes(760);
    test::write_bytes(dir / "font.fnt", raw);
    const std::string inject =
        "inject=" + c.calls + ":signal=" + (c.sig == SIGKILL ? "SIGKILL" : "SIGTERM") + ":when=1";
    // LeakSanitizer cannot work under a tracer; the rest of the sanitizers can.
    ProgramRun run{{strace, "-o", "/dev/null", "-E", "ASAN_OPTIONS=detect_leaks=0", "-e",
                    "trace=" + c.calls, "-e", inject, KVTGEN_PATH, "font"},
                   dir.path().string(),
                   enters};
    test::ProgramResult r = test::run_program(run);
    const std::string what = c.calls + " " + strsignal(c.sig);
    if (c.new_font) {
      EXPECT_EQ(r.exit_status, 0) << what << r.err;
      EXPECT_EQ(test::read_bytes(dir / "font.fnt"), made_of(raw)) << what;
    } else {
      EXPECT_EQ(r.signal, c.sig) << what << r.err;
      EXPECT_EQ(test::read_bytes(dir / "font.fnt"), raw) << what;
    }
    std::vector<std::string> names = test::list_folder(dir.path().string());
    const bool named = !KVT_HAVE_O_TMPFILE || c.calls == rename_calls;
    if (c.sig == SIGKILL && named) {
      ASSERT_EQ(names.size(), 2u) << what;
      EXPECT_EQ(names[0].rfind(".font.fnt.kvtgen-", 0), 0u) << names[0];
      EXPECT_EQ(names[0].size(), std::string(".font.fnt.kvtgen-XXXXXX").size()) << names[0];
      // Killed at the rename, it is the whole new font.
      if (c.calls == rename_calls) {
        EXPECT_EQ(test::read_bytes(dir / names[0]), made_of(raw)) << what;
      }
      // The next run, though it ends at its first prompt, clears up.
      test::ProgramResult next =
          test::run_program(ProgramRun{{KVTGEN_PATH, "font"}, dir.path().string(), ""});
      EXPECT_EQ(next.exit_status, 1) << what << next.err;
      names = test::list_folder(dir.path().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"font.fnt"}) << what;
    EXPECT_EQ(test::read_bytes(dir / "font.fnt"), c.new_font ? made_of(raw) : raw) << what;
  }
}

// The real machine in a child process, its system calls through a file
// system that raises a signal at one call of the replace: SIGTERM ends the
// run through the handler, which removes a named new file, and waits at the
// rename, so that the run exits 0; SIGKILL leaves the named new file, and
// the next kvtgen on the font removes it.
TEST(MakerSafety, SignalHandlersAndANamedNewFile) {
  struct Case {
    test::Call call;
    int sig;
    bool unnamed_files;  // else the file system refuses them
    bool new_font;
  };
  const Case cases[] = {
      {test::Call::write_all, SIGTERM, false, false},
      {test::Call::fsync, SIGTERM, false, false},
      {test::Call::renameat, SIGTERM, false, true},
      {test::Call::write_all, SIGKILL, false, false},  // named from the start
      {test::Call::renameat, SIGKILL, true, false},    // named just before the rename
  };
  for (const Case& c : cases) {
    const std::string what = std::string(strsignal(c.sig)) + " at " +
                             (std::ostringstream() << c.call).str() +
                             (c.unnamed_files ? ", unnamed files" : ", named files");
    TempDir dir;
    auto raw = test::counting_bytes(760);
    test::write_bytes(dir / "font.fnt", raw);
    int keys[2];
    ASSERT_EQ(pipe(keys), 0);
    ASSERT_EQ(write(keys[1], enters.data(), enters.size()), 4);
    close(keys[1]);
    pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir.path().c_str()) != 0) _exit(99);
      int null = open("/dev/null", O_WRONLY);
      std::string name = "kvtgen", font = "font";
      char* argv[] = {name.data(), font.data(), nullptr};
      test::FailingFileSystem fs;
      fs.refuse_unnamed_files = !c.unnamed_files;
      fs.before = [&](test::Call call) {
        if (call == c.call) raise(c.sig);
      };
      RealMachine machine(2, argv, nullptr, keys[0], null, null);
      machine.use_file_system(fs);
      _exit(run_maker(machine));
    }
    close(keys[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (c.new_font) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << what << " " << status;
      EXPECT_EQ(test::read_bytes(dir / "font.fnt"), made_of(raw)) << what;
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.sig) << what << " " << status;
      EXPECT_EQ(test::read_bytes(dir / "font.fnt"), raw) << what;
    }
    std::vector<std::string> names = test::list_folder(dir.path().string());
    if (c.sig == SIGKILL) {
      ASSERT_EQ(names.size(), 2u) << what;
      EXPECT_EQ(names[0].rfind(".font.fnt.kvtgen-", 0), 0u) << what << " " << names[0];
      test::ProgramResult next =
          test::run_program(ProgramRun{{KVTGEN_PATH, "font"}, dir.path().string(), ""});
      EXPECT_EQ(next.exit_status, 1) << what << next.err;
      EXPECT_EQ(test::read_bytes(dir / "font.fnt"), raw) << what;
      names = test::list_folder(dir.path().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"font.fnt"}) << what;
  }
}

TEST(MakerSafety, FileSizeLimitIsAWriteFailure) {
  TempDir dir;
  auto raw = test::counting_bytes(800'000);
  test::write_bytes(dir / "font.fnt", raw);
  ProgramRun run{{KVTGEN_PATH, "font"}, dir.path().string(), keys_for_a_big_font()};
  run.file_size_limit = 100'000;
  test::ProgramResult r = test::run_program(run);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_NE(r.err.find("kvtgen: cannot write FONT.FNT (cannot write: File too large); it is "
                       "unchanged\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(test::read_bytes(dir / "font.fnt"), raw);
  EXPECT_EQ(test::list_folder(dir.path().string()), std::vector<std::string>{"font.fnt"});
}

TEST(MakerSafety, PipesAreReadAndNeverRewritten) {
  TempDir dir;
  const std::string pipe_path = dir / "pipe.kvt";
  ASSERT_EQ(mkfifo(pipe_path.c_str(), 0644), 0);
  std::filesystem::create_symlink("/dev/null", dir / "device.fnt");
  // The viewer reads a font from a pipe to its end; a tool that opened it
  // for writing too would wait for itself and be killed as hung.
  auto font = test::make_font(8, 8, 95, 32);
  pid_t writer = fork();
  if (writer == 0) {
    int fd = open(pipe_path.c_str(), O_WRONLY);
    _exit(fd >= 0 && write(fd, font.data(), font.size()) == static_cast<ssize_t>(font.size()) ? 0
                                                                                              : 1);
  }
  test::ProgramResult viewed =
      test::run_program(ProgramRun{{KVTVIEW_PATH, "pipe.kvt"}, dir.path().string(), ""});
  EXPECT_EQ(viewed.exit_status, 0) << viewed.err;
  kill(writer, SIGKILL);
  waitpid(writer, nullptr, 0);

  // The maker refuses anything but a regular file before its first prompt.
  for (const auto& [name, shown] :
       {std::pair{"pipe.kvt", "PIPE.KVT"}, std::pair{"device.fnt", "DEVICE.FNT"}}) {
    test::ProgramResult r =
        test::run_program(ProgramRun{{KVTGEN_PATH, name}, dir.path().string(), enters});
    EXPECT_EQ(r.exit_status, 1) << name;
    EXPECT_EQ(r.out, "") << name;
    EXPECT_EQ(r.err, std::string("kvtgen: ") + shown +
                         " is not a regular file (a pipe or a device); only a regular file can be "
                         "rewritten\n");
  }
}

}  // namespace
}  // namespace kvt
