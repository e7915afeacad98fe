// The kvtconv program as a shell runs it: damaged, cut and oversized fonts
// end with their message and status 1, never a crash, a hang or an output
// written; standard input and output; limits the system sets.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <initializer_list>

#include "support/font_files.h"
#include "support/fonts.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace kvt {
namespace {

using test::ProgramResult;
using test::ProgramRun;
using test::TempDir;

// n zero bytes, gzip-compressed a megabyte at a time.
std::vector<std::uint8_t> gzip_zeros(std::size_t n) {
  z_stream z{};
  // Adding 16 to the largest window size, 15, makes zlib wrap the stream in a gzip header and
  // trailer.
  deflateInit2(&z, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  std::vector<std::uint8_t> zeros(1 << 20), out, chunk(1 << 16);
  // The test is <= so that an n of whole megabytes still gets a last pass: for 300 MiB the 301st
  // pass has done == n, feeds 0 bytes and asks for Z_FINISH. With < no pass would finish that
  // stream.
  for (std::size_t done = 0; done <= n; done += zeros.size()) {
    const bool last = done + zeros.size() > n;
    z.next_in = zeros.data();
    z.avail_in = static_cast<uInt>(last ? n - done : zeros.size());
    // A full chunk may mean that deflate holds more output, so it is called again until it leaves
    // room. Only then is the input used up and next_in free to go back to the start of zeros.
    do {
      z.next_out = chunk.data();
      z.avail_out = static_cast<uInt>(chunk.size());
      deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
      out.insert(out.end(), chunk.begin(), chunk.end() - z.avail_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  return out;
}

ProgramResult kvtconv(const TempDir& dir, std::vector<std::string> args,
                      const std::string& input = "") {
  args.insert(args.begin(), KVTCONV_PATH);
  // The program runs with the test's folder as its working directory, so tests pass bare file
  // names and the messages they compare hold no path that differs from run to run.
  return test::run_program({args, dir.path().string(), input, false, 0, 0, 0, {}});
}

TEST(ConvProgram, BadFontsEndWithTheirMessageAndLeaveTheOutputAsItWas) {
  TempDir dir;
  using Bytes = std::vector<std::uint8_t>;
  const std::vector<std::vector<char32_t>> table = {{U'A'}};
  Bytes psf = test::make_psf2(8, 16, 256, &table);
  auto cut = [](Bytes b, std::size_t n) {
    b.resize(n);
    return b;
  };
  Bytes huge_count = psf;
  // Byte 19 is the high byte of the little-endian glyph count at 16: 256 is 0x00000100 and becomes
  // 0x7F000100, which is 2130706688. The file stays 4385 bytes long: 32 of header, 4096 of glyphs
  // and 257 of table.
  huge_count[19] = 0x7F;  // two thousand million glyphs
  Bytes wide = test::make_psf2(300, 2, 1);
  std::string bdf =
      "STARTFONT 2.1\nFONTBOUNDINGBOX 4000000 8 0 0\nCHARS 1\nSTARTCHAR a\nENCODING 65\nBBX 8 8 0 "
      "0\nBITMAP\n";
  const struct {
    const char* name;
    Bytes bytes;
    std::vector<std::string> options;
    std::string error;  // what follows "kvtconv: NAME: "
  } cases[] = {
      {"empty.psf", {}, {}, "it is not a font kvtconv knows"},
      {"cut.psf", cut(psf, 3000), {}, "byte 3000: the glyph data ends early"},
      {"cut.psf.gz", cut(test::gzip_bytes(psf), 40), {}, "byte 40: the compressed data ends early"},
      {"cut-inside.psf.gz", test::gzip_bytes(cut(psf, 40)), {}, "byte 40 of the unpacked data"},
      {"huge.psf",
       huge_count,
       {},
       "byte 4385: the glyph data ends early: the header calls for 2130706688 glyphs"},
      {"wide.psf", wide, {}, "its glyphs are 300x2 pixels; a KVT font's are at most 255 wide"},
      {"many.psf",
       test::make_psf1(8, 512),
       {},
       "it has 512 glyphs, more than the 256 a KVT font holds"},
      {"cut.bdf",
       Bytes(bdf.begin(), bdf.end()),
       {},
       "line 8: the file ends before the bitmap's last row"},
      {"bomb.gz", gzip_zeros(std::size_t{300} << 20), {}, "it unpacks to more than 256 MiB"},
      {"short.fnt",
       Bytes(100),
       {"--width", "8", "--height", "16"},
       "100 bytes are not a whole number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::write_bytes(dir / c.name, c.bytes);
    test::write_bytes(dir / "out.kvt", {'o', 'l', 'd'});
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {c.name, "out.kvt"});
    const ProgramResult r = kvtconv(dir, args);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exit_status, 1);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test, and the errors in the table may stop before the message's end.
    EXPECT_EQ(r.err.rfind(std::string("kvtconv: ") + c.name + ": " + c.error, 0), 0u) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line";
    EXPECT_EQ(test::read_bytes(dir / "out.kvt"), (Bytes{'o', 'l', 'd'}));
    // Inputs of earlier cases stay in the folder, so case i expects i + 1 inputs and out.kvt: 2
    // files for the first case. The index comes from c's address, so the loop must take c by
    // reference.
    EXPECT_EQ(test::list_folder(dir.path().string()).size(), 1u + &c - cases + 1) << "a stray file";
  }
}

// An endless stream or a bomb costs the input limit and no more: under an
// address space little larger than the limit each ends with its message,
// never with a failed allocation. (Not under the sanitizers, whose shadow
// memory alone is larger.)
TEST(ConvProgram, EndlessInputStopsAtTheLimit) {
#ifdef KVT_SANITIZED
  GTEST_SKIP() << "the sanitizers reserve more address space than the limit";
#else
  TempDir dir;
  test::write_bytes(dir / "bomb.gz", gzip_zeros(std::size_t{1} << 30));
  for (const char* input : {"/dev/zero", "bomb.gz", "-"}) {
    SCOPED_TRACE(input);
    const ProgramResult r =
        test::run_program({{"/bin/sh", "-c",
                            std::string("ulimit -v 360000 && head -c 600000000 /dev/zero | '") +
                                KVTCONV_PATH + "' " + input + " out.kvt"},
                           dir.path().string(),
                           "",
                           false,
                           0,
                           0,
                           0,
                           {}});
    EXPECT_EQ(r.exit_status, 1) << r.err;
    EXPECT_TRUE(r.err.find("larger than 256 MiB") != std::string::npos ||
                r.err.find("unpacks to more than 256 MiB") != std::string::npos)
        << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "out.kvt"));
  }
#endif
}

TEST(ConvProgram, StandardInputAndOutput) {
  TempDir dir;
  const auto font = test::make_font(8, 8, 95, 32);
  const std::string bytes(font.begin(), font.end());
  ProgramResult r = kvtconv(dir, {"-", "-", "--to", "raw"}, bytes);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out, bytes.substr(16));
  r = kvtconv(dir, {"-", "out.kvt"}, std::string(4, 'x'));
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err.rfind("kvtconv: standard input: it is not a font kvtconv knows", 0), 0u) << r.err;
}

TEST(ConvProgram, WritesThatTheSystemRefusesLeaveNothing) {
  TempDir dir;
  test::write_bytes(dir / "in.kvt", test::make_font(8, 16, 0, 0));
  // A file size limit smaller than the output: the write fails, no signal ends the run.
  ProgramRun limited{
      {KVTCONV_PATH, "in.kvt", "out.kvt"}, dir.path().string(), "", false, 0, 0, 1000, {}};
  ProgramResult r = test::run_program(limited);
  // Passing a file size limit raises SIGXFSZ, which ends a process by default. Signal 0 with the
  // text of EFBIG shows that the write came back as an error the program could report.
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err,
            "kvtconv: cannot write out.kvt (cannot write: File too large); nothing was written\n");
  EXPECT_EQ(test::list_folder(dir.path().string()), std::vector<std::string>{"in.kvt"});
  // A folder the user may not write to.
  if (geteuid() == 0) {
    // Root passes permission checks, so this run is made as another user. That user must be able
    // to enter the folder and read the font; otherwise the run would fail at its input, before it
    // tries to create the output.
    chmod(dir.path().c_str(), 0755);
    chmod((dir / "in.kvt").c_str(), 0644);
    ProgramRun nobody{
        {KVTCONV_PATH, "in.kvt", "out.kvt"}, dir.path().string(), "", true, 0, 0, 0, {}};
    r = test::run_program(nobody);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err,
              "kvtconv: cannot write out.kvt (cannot create a new file in .: Permission denied); "
              "nothing was written\n");
  }
  // Closed standard error: the note goes nowhere, never into the new file.
  test::write_bytes(dir / "five.kvt", test::make_font(5, 8, 95, 32));
  r = kvtconv(dir, {"five.kvt", "told.psf"});
  EXPECT_EQ(r.exit_status, 0);
  // Glyph i's rows hold i + 1, so the 95 glyphs have the values 1 to 95. Five pixels take the high
  // five bits, and the low three are clear only in the 11 multiples of 8: 95 - 11 = 84.
  EXPECT_NE(r.err.find("note: 84 glyphs have bits set right of the 5-pixel width"),
            std::string::npos);
  // With descriptor 2 closed, the next file the program opens could be given that number, and text
  // for standard error would land in it. Comparing with told.psf, made with standard error open,
  // would show such bytes.
  ProgramRun closed{
      {KVTCONV_PATH, "five.kvt", "untold.psf"}, dir.path().string(), "", false, 0, 0, 0, {2}};
  r = test::run_program(closed);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(test::read_bytes(dir / "untold.psf"), test::read_bytes(dir / "told.psf"));
}

// A signal at a chosen system call of the write, by strace's fault
// injection: before the last steps the output is as it was and no new file
// is left; at them the signal waits, and the run ends with the output in
// place and status 0.
TEST(ConvProgram, ASignalDuringTheWriteLeavesTheOldOutputOrTheNewOne) {
  const std::string strace = "/usr/bin/strace";
  if (test::run_program(ProgramRun{{strace, "-o", "/dev/null", "/bin/true"}, "", ""}).exit_status !=
      0)
    GTEST_SKIP() << "strace cannot trace here";
  struct Case {
    std::string calls;
    bool in_place;
  };
  const Case cases[] = {{"fchmod", false},
                        {"fsync,fdatasync", false},
                        {"linkat", true},
                        {"rename,renameat,renameat2", true}};
  for (const Case& c : cases) {
    TempDir dir;
    const auto font = test::make_font(8, 8, 95, 32);
    test::write_bytes(dir / "in.kvt", font);
    test::write_bytes(dir / "out.kvt", {'o', 'l', 'd'});
    // The signal comes at the first matching call only. LeakSanitizer can't work in a traced
    // process and would spoil the exit status, so -E turns it off; strace's own output goes to
    // /dev/null to keep it out of r.err.
    const ProgramResult r = test::run_program(
        {{strace, "-o", "/dev/null", "-E", "ASAN_OPTIONS=detect_leaks=0", "-e", "trace=" + c.calls,
          "-e", "inject=" + c.calls + ":signal=SIGTERM:when=1", KVTCONV_PATH, "in.kvt", "out.kvt"},
         dir.path().string(),
         ""});
    if (c.in_place) {
      EXPECT_EQ(r.exit_status, 0) << c.calls << r.err;
      EXPECT_EQ(test::read_bytes(dir / "out.kvt"), font) << c.calls;
    } else {
      // strace ends itself with the signal that ended the program it traced, so r.signal tells of
      // kvtconv though strace is the process that was run.
      EXPECT_EQ(r.signal, SIGTERM) << c.calls << r.err;
      EXPECT_EQ(test::read_bytes(dir / "out.kvt"), (std::vector<std::uint8_t>{'o', 'l', 'd'}))
          << c.calls;
    }
    EXPECT_EQ(test::list_folder(dir.path().string()),
              (std::vector<std::string>{"in.kvt", "out.kvt"}))
        << c.calls;
  }
}

}  // namespace
}  // namespace kvt
