/*
 * Runs the whole maker inside the test, on a scripted machine that supplies the typed name and the
 * keys and records console text, errors and events. Most tests go through MakerRun, which puts a
 * raw font in a temporary folder, queues the four answers, runs the maker and reads the same file
 * back. The result is compared with a 16-byte header followed by as many raw bytes as the four
 * values call for. Tests of early ends and failing file calls set up the machine themselves, since
 * they expect status 1 and look at what is left on disk.
 */
#include "maker_run.h"

#include <gtest/gtest.h>

#include <initializer_list>

#include "support/fonts.h"
#include "support/scripted_machine.h"
#include "support/temp_dir.h"

namespace kvt {
namespace {

using test::TempDir;

// A key is a scan code and a character; the arrows have no character, so theirs is 0.
const Key enter{scan::enter, '\r'}, up{scan::up, 0}, down{scan::down, 0};

// Keys that move a value from `from` to `to` by the shorter way round, then Enter.
std::vector<Key> answer(std::uint8_t from, std::uint8_t to) {
  // The subtraction wraps in 8 bits like the values themselves. From 95 to 0 it gives 161, more
  // than half way, so 256 - 161 = 95 presses of down are queued; from 8 to 12 it gives 4 presses
  // of up. Equal values need Enter alone.
  std::uint8_t forward = static_cast<std::uint8_t>(to - from);
  std::vector<Key> keys(forward <= 128 ? forward : 256 - forward, forward <= 128 ? up : down);
  keys.push_back(enter);
  return keys;
}

// Does its work in the constructor, so a test only has to look at the results. dir must be
// declared before machine, which is built from its path.
struct MakerRun {
  TempDir dir;
  ScriptedMachine machine{dir.path().string()};
  int status = -1;
  std::vector<std::uint8_t> written;

  MakerRun(const std::vector<std::uint8_t>& raw, std::uint8_t width, std::uint8_t height,
           std::uint8_t count, std::uint8_t first, const std::string& on_disk = "font.fnt") {
    test::write_bytes(dir / on_disk, raw);
    machine.tail = "font";
    // The order is that of the maker's prompts, and the first number of each pair must be the
    // value the prompt starts with, because the keys only move it from there.
    for (auto [from, to] :
         {std::pair<std::uint8_t, std::uint8_t>{8, width}, {8, height}, {95, count}, {32, first}})
      for (Key k : answer(from, to)) machine.keys.push_back(k);
    status = run_maker(machine);
    // The output replaces the raw font under the same name, so this is the font if the run went
    // well and the raw bytes if it did not.
    written = test::read_bytes(dir / on_disk);
  }
};

// Four fixed bytes, the four values, then eight zeros: 16 bytes.
std::vector<std::uint8_t> header(std::uint8_t w, std::uint8_t h, std::uint8_t n, std::uint8_t f) {
  return {0x4B, 0x56, 0x54, 0x00, w, h, n, f, 0, 0, 0, 0, 0, 0, 0, 0};
}

std::vector<std::uint8_t> concat(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// n must not exceed the size of v.
std::vector<std::uint8_t> prefix(const std::vector<std::uint8_t>& v, std::size_t n) {
  return {v.begin(), v.begin() + static_cast<std::ptrdiff_t>(n)};
}

// The glyph bytes are bytes per row * height * count, with the width rounded up to whole bytes: 12
// x 16 with 10 glyphs takes 2 * 16 * 10 = 320. A height of 9 needs 855 bytes, so 760 raw ones get
// 95 zeros.
TEST(MakerRun, OutputFiles) {
  auto raw760 = test::counting_bytes(760, 1);
  auto raw_long = test::counting_bytes(5000, 3);
  struct Case {
    const char* what;
    std::vector<std::uint8_t> raw;
    std::uint8_t w, h, n, f;
    std::vector<std::uint8_t> expected;
  };
  const Case cases[] = {
      {"starting values on 760 bytes", raw760, 8, 8, 95, 32, concat(header(8, 8, 95, 32), raw760)},
      {"a longer raw file loses its tail", raw_long, 8, 8, 95, 32,
       concat(header(8, 8, 95, 32), prefix(raw_long, 760))},
      {"count 0 is 256 glyphs", raw_long, 8, 8, 0, 32,
       concat(header(8, 8, 0, 32), prefix(raw_long, 2048))},
      {"height 0 leaves the header alone", raw760, 8, 0, 95, 32, header(8, 0, 95, 32)},
      {"a shorter raw file is padded with zeros", raw760, 8, 9, 95, 32,
       concat(concat(header(8, 9, 95, 32), raw760), std::vector<std::uint8_t>(95, 0))},
      {"12 wide rows of two bytes", raw_long, 12, 16, 10, 65,
       concat(header(12, 16, 10, 65), prefix(raw_long, 320))},
      {"width 0 means 32-byte rows", raw_long, 0, 1, 10, 0,
       concat(header(0, 1, 10, 0), prefix(raw_long, 320))},
  };
  for (const Case& c : cases) {
    MakerRun run(c.raw, c.w, c.h, c.n, c.f);
    EXPECT_EQ(run.status, 0) << c.what;
    EXPECT_EQ(run.written, c.expected) << c.what;
    EXPECT_EQ(run.machine.errors, "") << c.what;
  }
}

TEST(MakerRun, LargeFontKeepsEveryGlyphByte) {
  // 16 x 200 x 95 needs 38,000 bytes; 32 x 255 x 256 more than 65,535.
  auto raw = test::counting_bytes(2'100'000, 5);
  // Here 2 * 200 * 95 = 38000, which is beyond a signed 16-bit number; the next font needs 32 *
  // 255 * 256 = 2088960, which 16 bits would cut to 57344.
  MakerRun a(raw, 16, 200, 95, 32);
  EXPECT_EQ(a.written, concat(header(16, 200, 95, 32), prefix(raw, 38'000)));
  MakerRun b(raw, 255, 255, 0, 0);
  EXPECT_EQ(b.written.size(), 16u + 2'088'960u);
  EXPECT_EQ(b.written, concat(header(255, 255, 0, 0), prefix(raw, 2'088'960)));
}

// The first result is 776 bytes long and the second run keeps 760 of them, so the old header moves
// into the glyphs and the last 16 glyph bytes are lost.
TEST(MakerRun, SecondRunTreatsTheOldHeaderAsGlyphs) {
  auto raw = test::counting_bytes(760, 1);
  MakerRun first(raw, 8, 8, 95, 32);
  MakerRun second(first.written, 8, 8, 95, 32);
  EXPECT_EQ(second.written, concat(header(8, 8, 95, 32), prefix(first.written, 760)));
}

TEST(MakerRun, ConsoleShowsPromptsAndNumbersOnly) {
  MakerRun run(test::counting_bytes(760), 8, 8, 95, 32);
  const std::string bs = "\b\b\b\b";
  // Each value appears three times, with four backspaces in between that take the cursor back over
  // its four digits.
  auto field = [&](const char* v) { return std::string(v) + bs + v + bs + v; };
  EXPECT_EQ(run.machine.console, "\n\rWidth: " + field("0008") + "\n\rHeight: " + field("0008") +
                                     "\n\rNumber of characters: " + field("0095") +
                                     "\n\rStarting character: " + field("0032"));
}

TEST(MakerRun, MixedCaseNameIsReplacedInPlace) {
  MakerRun run(test::counting_bytes(760), 8, 8, 95, 32, "Font.Fnt");
  EXPECT_EQ(run.written.size(), 776u);
  // A single entry shows that no second file in another case and no temporary file stayed behind.
  EXPECT_EQ(test::list_folder(run.dir.path().string()), std::vector<std::string>{"Font.Fnt"});
}

TEST(MakerRun, NothingIsWrittenBeforeTheFourthEnter) {
  TempDir dir;
  auto raw = test::counting_bytes(760);
  test::write_bytes(dir / "font.fnt", raw);
  for (std::size_t enters = 0; enters < 4; ++enters) {
    ScriptedMachine m(dir.path().string());
    m.tail = "font";
    m.keys.assign(enters, enter);
    // The up key goes in front of the Enters, so a value has already been changed when the input
    // ends.
    m.keys.push_front(up);
    EXPECT_EQ(run_maker(m), 1);
    EXPECT_EQ(m.events.back(), "end of input");
    EXPECT_NE(m.errors.find("FONT.FNT is unchanged"), std::string::npos) << m.errors;
    EXPECT_EQ(test::read_bytes(dir / "font.fnt"), raw);
  }
}

TEST(MakerRun, FailedReplaceReportsWhatHolds) {
  struct Case {
    // `nth` says which call of that kind fails, counting from 1, and `new_font` whether the new
    // font is on disk afterwards. The first fsync comes before the rename and the second, for the
    // folder, after it, so only the latter leaves the new font in place.
    test::Call call;
    int nth;
    std::string says;
    bool new_font;
  };
  const Case cases[] = {
      {test::Call::openat, 2, "cannot write FONT.FNT (cannot create a new file in", false},
      {test::Call::write_all, 1, "cannot write FONT.FNT (cannot write: ", false},
      {test::Call::fsync, 1, "cannot write FONT.FNT (cannot flush to disk: ", false},
      {test::Call::renameat, 1, "cannot write FONT.FNT (cannot rename over the old file: ", false},
      {test::Call::stat, 2, "FONT.FNT changed on disk after it was read; nothing was written",
       false},
      {test::Call::fsync, 2,
       "cannot write FONT.FNT (cannot flush the folder to disk: Input/output error); the new "
       "font is in place",
       true},
  };
  for (const Case& c : cases) {
    TempDir dir;
    auto raw = test::counting_bytes(760);
    test::write_bytes(dir / "font.fnt", raw);
    ScriptedMachine m(dir.path().string());
    m.tail = "font";
    m.keys.assign(4, enter);
    m.files.fail(c.call, EIO, c.nth);
    EXPECT_EQ(run_maker(m), 1);
    // rfind from position 0 matches only at the very start, so the message must begin with this
    // text.
    EXPECT_EQ(m.errors.rfind("\nkvtgen: " + c.says, 0), 0u) << m.errors;
    // The promise that the file is unchanged belongs to failures before the rename. It must be
    // missing when the font was replaced, and also when the file changed on disk in the meantime.
    EXPECT_EQ(m.errors.find("it is unchanged") != std::string::npos,
              !c.new_font && c.call != test::Call::stat)
        << m.errors;
    EXPECT_EQ(test::read_bytes(dir / "font.fnt").size(), c.new_font ? 776u : 760u) << c.says;
    EXPECT_EQ(test::list_folder(dir.path().string()), std::vector<std::string>{"font.fnt"});
  }
}

}  // namespace
}  // namespace kvt
