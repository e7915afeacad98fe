// kvtconv's run through a seam of files kept in memory: the command line,
// each status and message, and what reaches the output.
#include <gtest/gtest.h>

#include <map>

#include "convert_run.h"
#include "support/font_files.h"
#include "support/fonts.h"

namespace kvt::conv {
namespace {

class MemoryEnv final : public ConverterEnv {
 public:
  std::map<std::string, std::vector<std::uint8_t>> files;
  std::map<std::string, FileIdentity> identity;  // where a test gives one
  // Applies only to a path that is in files and within the limit; a missing path fails whatever
  // this holds.
  InputFile::Status read_status = InputFile::Status::read;
  // Given back by write_output unless the output turns out to be the input. The default value
  // counts as a successful write, so assigning {} ends a simulated failure.
  OutputResult write_result;
  bool terminal = false;
  std::string out, err;
  std::vector<std::string> written;  // the names written, in order

  InputFile read_input(const std::string& path, std::size_t limit) override {
    InputFile in;
    // The count test keeps operator[] from adding an entry for a path that was given no identity,
    // since write_output takes the presence of an entry as meaning.
    in.identity = identity.count(path) ? identity[path] : FileIdentity{};
    auto it = files.find(path);
    // The status stays at its default here, and the run is expected to report that, with this
    // error text, as a file it cannot read.
    if (it == files.end()) {
      in.error = "No such file or directory";
      return in;
    }
    // Size is tested first and overrides read_status; a file of exactly limit bytes still passes.
    // Setting read_status to too_big gives the same result for a small file, so the message about
    // 256 MiB can be tested without holding that much.
    in.status = it->second.size() > limit ? InputFile::Status::too_big : read_status;
    if (in.status == InputFile::Status::too_big) return in;
    if (in.status == InputFile::Status::failed) in.error = "Input/output error";
    // Bytes are handed over only on a full read, so a failed or oversized input reaches the
    // converter empty.
    if (in.status == InputFile::Status::read) in.bytes = it->second;
    return in;
  }
  OutputResult write_output(const std::string& path, std::span<const std::uint8_t> data,
                            const FileIdentity& input) override {
    // This comes before write_result is looked at, so the refusal holds whatever outcome a test
    // has set. Identities are compared, not names, and an input whose identity is not known
    // matches nothing.
    if (input.known && identity.count(path) && identity[path] == input)
      return {OutputResult::Status::is_input, ""};
    // A write that could not be flushed has still put the new file in place, so its bytes are
    // stored and its name recorded just as for a full success. Any other status leaves files and
    // written as they were.
    if (write_result.status == OutputResult::Status::written ||
        write_result.status == OutputResult::Status::not_flushed) {
      files[path].assign(data.begin(), data.end());
      written.push_back(path);
    }
    return write_result;
  }
  // Text is appended, so the messages of one run add up in order until run() clears them.
  void print(std::string_view text) override { out += text; }
  void report(std::string_view text) override { err += text; }
  bool reports_to_terminal() override { return terminal; }
};

// Holds its own copy of the error text, so an Outcome stays valid after the next run clears
// env.err.
struct Outcome {
  int status;
  std::string err;
};

// Clears only the two text streams, so what is compared afterwards comes from this run alone.
// Standard output is not part of the result: read it from env.out before running again. The
// written list is not cleared, and a test that wants it per run has to do that itself.
Outcome run(MemoryEnv& env, const std::vector<std::string>& args) {
  env.err.clear();
  env.out.clear();
  const int status = run_converter(args, env);
  return {status, env.err};
}

TEST(ConvRun, UsageErrors) {
  MemoryEnv env;
  env.files["f.kvt"] = test::make_font(8, 8, 95, 32);
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // The range cases are set up so that another complaint does not get in first: the scale of 65
  // goes with a .png output, where --scale is allowed, and the height of 0 comes with a width, so
  // the pair is complete.
  const Case cases[] = {
      {{}, "no input and no output named"},
      {{"f.kvt"}, "no output named"},
      {{"f.kvt", "a.psf", "b.psf"}, "one input and one output, not 3 names"},
      {{"f.kvt", "out"},
       "the name of the output does not tell what to write; end it in .kvt, .psf, .bdf, .hex, .fnt "
       "or "
       ".png, or give --to"},
      {{"f.kvt", "-"}, "writing to standard output needs --to"},
      {{"f.kvt", "o.psf", "--to", "pcf"}, "--to takes kvt, psf, bdf, hex, raw or png, not 'pcf'"},
      {{"f.kvt", "o.psf", "--charset=koi8"},
       "--charset takes cp437, cp850, cp852, cp866, cp1251, koi8-r, koi8-u, iso8859-1 (latin1), "
       "iso8859-2, iso8859-3, iso8859-4, iso8859-5, iso8859-6, iso8859-7, iso8859-8, iso8859-9, "
       "iso8859-10, iso8859-11, iso8859-13, iso8859-14, iso8859-15, iso8859-16, none, not 'koi8'"},
      {{"f.kvt", "o.psf", "--first", "256"}, "--first takes a code from 0 to 255, not '256'"},
      {{"f.kvt", "o.psf", "--count=0"}, "--count takes a number of glyphs from 1 to 256, not '0'"},
      {{"f.kvt", "o.psf", "--count", "12x"},
       "--count takes a number of glyphs from 1 to 256, not '12x'"},
      {{"f.kvt", "o.psf", "--width", "8"}, "a raw font needs both --width and --height"},
      {{"f.kvt", "o.psf", "--height=0", "--width=8"},
       "--height takes a height from 1 to 255 pixels, not '0'"},
      {{"f.kvt", "o.psf", "--scale", "2"}, "--scale is for a PNG chart only"},
      {{"f.kvt", "o.png", "--scale", "65"}, "--scale takes a scale from 1 to 64, not '65'"},
      {{"f.kvt", "o.psf", "--first"}, "--first needs a value"},
      {{"f.kvt", "o.psf", "-x"}, "unknown option -x"},
      {{"f.kvt", "o.psf", "--frist=1"}, "unknown option --frist"},
      {{"f.kvt", "o.psf", "--version=2"}, ""},  // --version wins; see below
  };
  for (const Case& c : cases) {
    const Outcome o = run(env, c.args);
    // An empty message marks a case whose status and text are not compared here; it still counts
    // for the check on written after the loop.
    if (c.message.empty()) continue;
    EXPECT_EQ(o.status, status_usage) << c.message;
    // The whole text is compared, so a second message or a missing hint fails the case too.
    EXPECT_EQ(o.err, "kvtconv: " + c.message + "\nTry 'kvtconv --help' for more information.\n");
  }
  // One check covers the whole table, because run() leaves the list of writes alone.
  EXPECT_TRUE(env.written.empty());
}

TEST(ConvRun, HelpAndVersionWinAndGoToStandardOutput) {
  MemoryEnv env;
  // The bad arguments around the two options, an unknown --frist and a --to value that does not
  // exist, must not turn the run into a usage error, whether they stand before or after.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--help"}, {"x", "--help", "--frist"}, {"--version"}, {"--to=bad", "--version"}}) {
    const Outcome o = run(env, args);
    EXPECT_EQ(o.status, status_done);
    EXPECT_EQ(o.err, "");
    // Both expected words are seven characters long, hence the 7. The sets that ask for the
    // version have --version first or last, and the remaining ones expect the help text.
    EXPECT_EQ(env.out.substr(0, 7),
              args.back() == "--version" || args.front() == "--version" ? "kvtconv" : "Usage: ");
  }
  run(env, {"--help"});
  EXPECT_NE(env.out.find("Usage: kvtconv [OPTIONS] INPUT OUTPUT\n"), std::string::npos);
  run(env, {"--version"});
  EXPECT_EQ(env.out, "kvtconv (kvt) 1.0\n");
}

TEST(ConvRun, WritesTheKindTheNameOrToCallsFor) {
  MemoryEnv env;
  const auto font = test::make_font(8, 8, 95, 32);
  env.files["f.kvt"] = font;
  env.files["-f.kvt"] = font;
  // starts holds the first four bytes expected in the output, enough to tell the kinds apart. An
  // empty out marks a command line that must end as a usage error.
  struct Case {
    std::vector<std::string> args;
    std::string out;
    std::vector<std::uint8_t> starts;
  };
  // The upper-case .KVT shows that the ending is matched without regard to case, and a.kvt with
  // --to psf that the option outranks the name. For raw output the braces hold two iterators,
  // which do not convert to bytes, so the vector takes the range between them: bytes 16 to 19 of
  // the KVT font, where its glyph data starts.
  const Case cases[] = {
      {{"f.kvt", "a.KVT"}, "a.KVT", {'K', 'V', 'T', 0}},
      {{"f.kvt", "a.psf"}, "a.psf", {0x72, 0xB5, 0x4A, 0x86}},
      {{"f.kvt", "a.psfu"}, "a.psfu", {0x72, 0xB5, 0x4A, 0x86}},
      {{"f.kvt", "a.bdf"}, "a.bdf", {'S', 'T', 'A', 'R'}},
      {{"f.kvt", "a.png"}, "a.png", {0x89, 'P', 'N', 'G'}},
      {{"--to", "psf", "f.kvt", "a.kvt"}, "a.kvt", {0x72, 0xB5, 0x4A, 0x86}},
      {{"f.kvt", "--to=raw", "-"}, "-", {font.begin() + 16, font.begin() + 20}},
      {{"f.kvt", "a.fnt"}, "a.fnt", {font.begin() + 16, font.begin() + 20}},
      {{"--", "f.kvt", "-"}, "", {}},
      // After "--", names that start with a dash are names.
      {{"--", "-f.kvt", "-o.psf"}, "-o.psf", {0x72, 0xB5, 0x4A, 0x86}},
  };
  for (const Case& c : cases) {
    // Emptied for each case so that the comparison below sees this run's writes only.
    env.written.clear();
    const Outcome o = run(env, c.args);
    if (c.out.empty()) {
      EXPECT_EQ(o.status, status_usage);
      continue;
    }
    EXPECT_EQ(o.status, status_done) << o.err;
    EXPECT_EQ(o.err, "");
    // Stops the test if the file was not written. Going on would let files[c.out] add an empty
    // entry, and begin() + 4 would then point past its end.
    ASSERT_EQ(env.written, std::vector<std::string>{c.out});
    EXPECT_EQ(std::vector<std::uint8_t>(env.files[c.out].begin(), env.files[c.out].begin() + 4),
              c.starts);
  }
  // From KVT to KVT with no options the font comes back byte for byte.
  EXPECT_EQ(env.files["a.KVT"], font);
}

TEST(ConvRun, FileFailuresSayWhichAndChangeNothing) {
  MemoryEnv env;
  env.files["f.kvt"] = test::make_font(8, 8, 95, 32);
  EXPECT_EQ(run(env, {"nope.psf", "o.kvt"}).err,
            "kvtconv: cannot read nope.psf: No such file or directory\n");
  env.read_status = InputFile::Status::failed;
  Outcome o = run(env, {"f.kvt", "o.psf"});
  EXPECT_EQ(o.status, status_failed);
  EXPECT_EQ(o.err, "kvtconv: cannot read f.kvt: Input/output error\n");
  // The font in files is small; the status alone brings out the message about size.
  env.read_status = InputFile::Status::too_big;
  EXPECT_EQ(run(env, {"f.kvt", "o.psf"}).err,
            "kvtconv: f.kvt is larger than 256 MiB, more than any font\n");
  // Back to normal reading, so the failures that follow can only come from the writing side.
  env.read_status = InputFile::Status::read;

  env.files["f.kvt"] = test::make_font(8, 8, 95, 32);
  env.write_result = {OutputResult::Status::failed,
                      "cannot create a new file in /x: Permission denied"};
  o = run(env, {"f.kvt", "o.psf"});
  EXPECT_EQ(o.status, status_failed);
  EXPECT_EQ(o.err,
            "kvtconv: cannot write o.psf (cannot create a new file in /x: Permission denied); "
            "nothing was written\n");
  // The run counts as failed although the file exists, and the message has to say so instead of
  // claiming that nothing was written.
  env.write_result = {OutputResult::Status::not_flushed,
                      "cannot flush the folder to disk: Input/output error"};
  o = run(env, {"f.kvt", "o.psf"});
  EXPECT_EQ(o.status, status_failed);
  EXPECT_EQ(o.err,
            "kvtconv: cannot write o.psf (cannot flush the folder to disk: Input/output error); "
            "the new file is in place, but a crash soon could lose it\n");
  // With writing set to succeed again, only the identity check can keep written empty in the last
  // part of the test.
  env.write_result = {};
  // The output is the input under another name.
  env.identity["f.kvt"] = env.identity["link.kvt"] = {true, 1, 2};
  // The run that was not flushed recorded o.psf, which would spoil the check for an empty list
  // below.
  env.written.clear();
  o = run(env, {"f.kvt", "link.kvt"});
  EXPECT_EQ(o.status, status_failed);
  EXPECT_EQ(o.err,
            "kvtconv: link.kvt is the input file (under another name or through a link); kvtconv "
            "never writes over its input\n");
  EXPECT_TRUE(env.written.empty());
}

TEST(ConvRun, FontFaultsNameTheFileAndThePlace) {
  MemoryEnv env;
  auto psf = test::make_psf1(8, 256);
  // The 100 bytes left are the 4-byte PSF1 header and 96 bytes of glyphs, 12 glyphs of the 256.
  // The message gives byte 100, the place where the data stops.
  psf.resize(100);
  env.files["cut.psf"] = psf;
  env.files["odd\x1b]2;x\a.bdf"] = {'S', 'T', 'A', 'R', 'T', 'F', 'O', 'N', 'T', ' ', '1', '\n'};
  Outcome o = run(env, {"cut.psf", "o.kvt"});
  EXPECT_EQ(o.status, status_failed);
  EXPECT_EQ(
      o.err,
      "kvtconv: cut.psf: byte 100: the glyph data ends early: 256 glyphs of 8x8 take 2048 bytes\n");
  EXPECT_TRUE(env.written.empty());
  // A name with control bytes goes to a terminal escaped, elsewhere as it is.
  o = run(env, {"odd\x1b]2;x\a.bdf", "o.kvt"});
  EXPECT_EQ(o.err, "kvtconv: odd\x1b]2;x\a.bdf: line 2: the file ends before CHARS\n");
  // Stays on for the rest of the test, so every message expected from here on is in escaped form.
  env.terminal = true;
  o = run(env, {"odd\x1b]2;x\a.bdf", "o.kvt"});
  EXPECT_EQ(o.err, "kvtconv: odd\\e]2;x\\a.bdf: line 2: the file ends before CHARS\n");
  // No file of this name exists in files, yet the complaint is about --to: the command line is
  // checked before any input is read.
  o = run(env, {"f\x1b.kvt", "o.psf", "--to", "\x1b"});
  EXPECT_EQ(
      o.err,
      "kvtconv: --to takes kvt, psf, bdf, hex, raw or png, not '\\e'\nTry 'kvtconv --help' for "
      "more information.\n");
  // Nor does anything else of a line reach a terminal raw: a word read from
  // the font, a folder named in the system's reason.
  const std::string bdf = "STARTFONT 2.1\nFONTBOUNDINGBOX 8 8 0 0\nCHARS 1\n\x1b]2;x\a\n";
  env.files["word.bdf"].assign(bdf.begin(), bdf.end());
  EXPECT_EQ(run(env, {"word.bdf", "o.kvt"}).err,
            "kvtconv: word.bdf: line 4: STARTCHAR or ENDFONT was expected, not \\e]2;x\\a\n");
  env.files["f.kvt"] = test::make_font(8, 8, 95, 32);
  // The same bytes are in the output's name and in the system's reason, and both must come out
  // escaped.
  env.write_result = {OutputResult::Status::failed,
                      "cannot open the folder d\x1b]2;x\a: No such file or directory"};
  EXPECT_EQ(run(env, {"f.kvt", "d\x1b]2;x\a/o.psf"}).err,
            "kvtconv: cannot write d\\e]2;x\\a/o.psf (cannot open the folder d\\e]2;x\\a: No such "
            "file or directory); nothing was written\n");
}

TEST(ConvRun, MissingGlyphsAndNotesAreToldButDone) {
  MemoryEnv env;
  // Glyph 0 is for A and glyph 1 for U+263A, which is code 1 in cp437.
  const std::vector<std::vector<char32_t>> table = {{U'A'}, {0x263A}};
  env.files["two.psf"] = test::make_psf2(8, 8, 2, &table);
  // Codes 0x41 to 0x43 are asked for. A is found, B and C are not, and blanks for them do not make
  // the run fail.
  Outcome o = run(env, {"two.psf", "o.kvt", "--first", "0x41", "--count", "3"});
  EXPECT_EQ(o.status, status_done);
  EXPECT_EQ(o.err,
            "kvtconv: two.psf: no glyph for 2 characters of cp437, left blank: 0x42 U+0042, 0x43 "
            "U+0043\n");
  // Code 0 stands for no character: never missing.
  EXPECT_EQ(run(env, {"two.psf", "o.kvt", "--count", "2"}).err, "");
  // A character the font lacks is drawn with its twin's glyph where it has
  // that, and said; another page it has all of is named.
  const std::vector<std::vector<char32_t>> latin = {{0x25B6}, {0x00B7}};
  // The 95 characters 0x20 to 0x7E fill glyphs 0 to 94 and the 96 from 0xA0 to 0xFF fill 95 to
  // 190. That makes the 191 of the hint about iso8859-1; the one glyph left over, 191, takes
  // U+25B6.
  std::vector<std::vector<char32_t>> all_latin1(192);
  for (char32_t u = 0x20; u < 0x7F; ++u) all_latin1[u - 0x20] = {u};
  for (char32_t u = 0xA0; u <= 0xFF; ++u) all_latin1[u - 0xA0 + 95] = {u};
  all_latin1[191] = {0x25B6};
  env.files["latin.psf"] = test::make_psf2(8, 8, 192, &all_latin1);
  // Codes 0x10 to 0x12 are U+25BA, U+25C4 and U+2195 in cp437. Only the first has a twin in this
  // font, so one is drawn and two stay blank.
  o = run(env, {"latin.psf", "o.kvt", "--first", "0x10", "--count", "3"});
  EXPECT_EQ(o.status, status_done);
  EXPECT_EQ(o.err,
            "kvtconv: latin.psf: note: 1 character of cp437 the font lacks drawn with the glyph of "
            "a twin: 0x10 U+25BA as U+25B6\n"
            "kvtconv: latin.psf: no glyph for 2 characters of cp437, left blank: 0x11 U+25C4, 0x12 "
            "U+2195; --charset iso8859-1 finds all 191 of its characters\n");
  // Compares the pixels too: code 0x10 must hold the twin's glyph, number 191.
  EXPECT_EQ(test::decode_kvt(env.files["o.kvt"])->glyph_of(0x10),
            test::decode_psf(env.files["latin.psf"])->glyphs[191]);
  // No hint where no other page finds more; a twin may be a code's own glyph too.
  env.files["twins.psf"] = test::make_psf2(8, 8, 2, &latin);
  // 0xF9 is U+2219, 0xFA is U+00B7 and 0xFB is U+221A. Glyph 1 serves 0xFA as its own character
  // and 0xF9 as the twin, and only 0xFB goes without.
  EXPECT_EQ(run(env, {"twins.psf", "o.kvt", "--first", "0xF9", "--count", "3"}).err,
            "kvtconv: twins.psf: note: 1 character of cp437 the font lacks drawn with the glyph of "
            "a twin: 0xF9 U+2219 as U+00B7\n"
            "kvtconv: twins.psf: no glyph for 1 character of cp437, left blank: 0xFB U+221A\n");
  // A KVT font's bits right of the width are kept in KVT and raw fonts,
  // and named where another kind drops them.
  env.files["five.kvt"] = test::make_font(5, 8, 2, 65, [](unsigned) { return std::uint8_t{0xFF}; });
  EXPECT_EQ(run(env, {"five.kvt", "o.kvt"}).err, "");
  EXPECT_EQ(run(env, {"five.kvt", "o.fnt"}).err, "");
  EXPECT_EQ(run(env, {"five.kvt", "o.psf"}).err,
            "kvtconv: five.kvt: note: 2 glyphs have bits set right of the 5-pixel width, which a "
            "PSF2 font does not keep\n");
  env.files["long.kvt"] = test::make_font(8, 8, 1, 0);
  env.files["long.kvt"].push_back(7);
  o = run(env, {"long.kvt", "o.kvt"});
  EXPECT_EQ(o.status, status_done);
  EXPECT_EQ(o.err, "kvtconv: long.kvt: note: 1 byte after the glyph data are not converted\n");
  // A lone dash as input is shown as standard input in the message; here it fails because files
  // has no entry under that name.
  EXPECT_EQ(run(env, {"-", "o.kvt"}).err,
            "kvtconv: cannot read standard input: No such file or directory\n");
}

// A PSF2 font too big for the console or for kbd's tools is written, and
// the note says what it is too big for.
TEST(ConvRun, Psf2BeyondTheConsolesLimitsIsSaid) {
  MemoryEnv env;
  std::vector<std::vector<char32_t>> table(600);
  // Each glyph gets a character of its own, so the 600 glyphs are all distinct in the font's
  // table.
  for (std::size_t g = 0; g < table.size(); ++g) table[g] = {static_cast<char32_t>(0x4E00 + g)};
  env.files["600.psf"] = test::make_psf2(8, 16, 600, &table);
  Outcome o = run(env, {"600.psf", "o.psf"});
  EXPECT_EQ(o.status, status_done);
  EXPECT_EQ(o.err,
            "kvtconv: 600.psf: note: the Linux console shows at most 512 glyphs of a font, and "
            "this PSF2 font has 600 (--charset cp437 or another writes 256)\n");
  // 4200 glyphs of 16 bytes take 67200 bytes, over 65536 before the header and the table are
  // added.
  table.resize(4200);
  for (std::size_t g = 0; g < table.size(); ++g) table[g] = {static_cast<char32_t>(0x4E00 + g)};
  env.files["4200.psf"] = test::make_psf2(8, 16, 4200, &table);
  o = run(env, {"4200.psf", "o.psf"});
  // The size is taken from the file this run just stored, so the test does not depend on how long
  // the table is. A search is used because the note on the 512 glyphs may stand beside it.
  EXPECT_NE(o.err.find("note: the PSF2 font is " + std::to_string(env.files["o.psf"].size()) +
                       " bytes, and kbd's tools (setfont, psfgettable) read at most 65536\n"),
            std::string::npos)
      << o.err;
  // Through a code page the output has 256 glyphs and is under both limits. Both notes contain "at
  // most", so one search rules out the two of them.
  EXPECT_EQ(run(env, {"600.psf", "o.psf", "--charset", "cp437"}).err.find("at most"),
            std::string::npos);
}

// A .hex font goes back to .hex as it was, comments aside, each glyph as
// wide as it came; to PSF2 with every glyph; from a KVT font through the
// code page, which it needs.
TEST(ConvRun, HexInAndOut) {
  MemoryEnv env;
  // The first glyph has 64 digits, 16 rows of 16 pixels, the second 32 digits, 16 rows of 8. They
  // are out of order on purpose of the check below: the .hex output is sorted by character.
  const std::string hex =
      "# by hand\n4E00:000000000000000000000000FFFF000000000000000000000000000000000000\n"
      "0041:0000000018242442427E424242420000\n";
  env.files["h.hex"].assign(hex.begin(), hex.end());
  ASSERT_EQ(run(env, {"h.hex", "o.hex"}).err, "");
  EXPECT_EQ(std::string(env.files["o.hex"].begin(), env.files["o.hex"].end()),
            "0041:0000000018242442427E424242420000\n"
            "4E00:000000000000000000000000FFFF000000000000000000000000000000000000\n");
  ASSERT_EQ(run(env, {"h.hex", "o.psf"}).err, "");
  const auto psf = test::decode_psf(env.files["o.psf"]);
  ASSERT_TRUE(psf);
  EXPECT_EQ(psf->glyphs.size(), 2u);
  // Unlike the .hex output, the PSF2 font keeps the glyphs in the order of the input, so U+4E00 is
  // glyph 0.
  EXPECT_EQ(psf->glyph_of, (std::map<char32_t, int>{{0x4E00, 0}, {U'A', 1}}));
  // From a KVT font, 8x16: its codes' characters in cp437, and none without a page.
  env.files["f.kvt"] = test::make_font(8, 16, 2, 0x81);
  ASSERT_EQ(run(env, {"f.kvt", "o.hex"}).status, status_done);
  // Sixteen copies of one two-digit row make the 32 digits of an 8x16 glyph.
  auto rows = [](const char* row) {
    std::string r;
    for (int i = 0; i < 16; ++i) r += row;
    return r;
  };
  // 0x81 is cp437's u with diaeresis, 0x82 its e acute: in Unicode's order.
  EXPECT_EQ(std::string(env.files["o.hex"].begin(), env.files["o.hex"].end()),
            "00E9:" + rows("02") + "\n00FC:" + rows("01") + "\n");
  const Outcome none = run(env, {"f.kvt", "o2.hex", "--charset", "none"});
  EXPECT_EQ(none.status, status_failed);
  EXPECT_EQ(none.err,
            "kvtconv: cannot write a .hex font of f.kvt: a .hex font names each glyph's character, "
            "and --charset none gives them none\n");
  // Nine pixels is between the two widths a .hex font can have, so the run must refuse instead of
  // padding or cutting.
  env.files["w.kvt"] = test::make_font(9, 16, 1, 0x41, [](unsigned) { return std::uint8_t{0x80}; });
  EXPECT_EQ(run(env, {"w.kvt", "o2.hex"}).err,
            "kvtconv: cannot write a .hex font of w.kvt: a .hex font's glyphs are 8 or 16 pixels "
            "wide and 16 tall, these are 9x16\n");
  // Neither refused run may leave a file. count is used because operator[] would create the entry
  // it looks for.
  EXPECT_EQ(env.files.count("o2.hex"), 0u);
}

// Whatever the run wraps, drops or finds empty, it says: a line each.
TEST(ConvRun, WrapsDropsAndEmptiesAreSaid) {
  MemoryEnv env;
  // U+4E00 is not in cp437, which makes it the one glyph of three that the plain conversion has to
  // report as dropped.
  const std::vector<std::vector<char32_t>> table = {{U'A'}, {0x263A}, {0x4E00}};
  env.files["three.psf"] = test::make_psf2(8, 8, 3, &table);
  env.files["raw.fnt"] = test::make_raw_font(8, 8, 0);  // 256 glyphs
  // A KVT font with glyphs for A and B and a blank one for C.
  env.files["abc.kvt"] = test::make_font(
      8, 8, 3, 0x41, [](unsigned i) { return static_cast<std::uint8_t>(i < 2 ? 0x18 : 0); });
  std::string high =
      "STARTFONT 2.1\nFONTBOUNDINGBOX 1 1 0 0\nCHARS 1\n"
      "STARTCHAR a\nENCODING 300\nBBX 1 1 0 0\nBITMAP\n80\nENDCHAR\nENDFONT\n";
  env.files["high.bdf"].assign(high.begin(), high.end());
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  // The wrapped ranges follow from the counts: 100 codes from 200 end at 299, which is 43 or 0x2B
  // after taking off 256, and 256 glyphs from 32 end at 0x1F. The glyph of high.bdf has code 300,
  // out of reach when --charset none uses codes directly. The blank C is worth a note only for
  // PSF2, whose table would claim the character; in KVT it just stays blank.
  const Case cases[] = {
      // The line before names the characters three.psf lacks.
      {{"three.psf", "o.kvt", "--first", "200", "--count", "100"},
       status_done,
       "0x2B U+002B\nkvtconv: three.psf: note: the codes run past 255 and go on from 0: 0xC8 to "
       "0xFF, then 0x00 to 0x2B\n"},
      {{"raw.fnt", "o.kvt", "--width", "8", "--height", "8", "--first", "32"},
       status_done,
       "kvtconv: raw.fnt: note: the codes run past 255 and go on from 0: 0x20 to 0xFF, then 0x00 "
       "to 0x1F\n"},
      {{"three.psf", "o.kvt"},
       status_done,
       "0xFF U+00A0\nkvtconv: three.psf: note: 1 of its 3 glyphs is not converted: no code of the "
       "256 chosen (through cp437) has it\n"},
      {{"high.bdf", "o.kvt", "--charset", "none", "--first", "0", "--count", "10"},
       status_failed,
       "kvtconv: high.bdf: it has no glyph with a code from 0 to 9 (its codes are all above 255); "
       "--charset cp437 or another takes them through its Unicode table\n"},
      {{"abc.kvt", "o.psf"},
       status_done,
       "kvtconv: abc.kvt: note: 1 glyph is blank for a character of cp437 that is not, so left out "
       "of the font's characters: 0x43 U+0043\n"},
      {{"abc.kvt", "o.kvt"}, status_done, ""},
  };
  for (const Case& c : cases) {
    const Outcome o = run(env, c.args);
    EXPECT_EQ(o.status, c.status) << c.args[0];
    // For three.psf only the end is compared, as a list of missing characters comes first; the
    // other inputs must match in full.
    EXPECT_TRUE(o.err.ends_with(c.err)) << o.err;
    if (c.args[0] != "three.psf") {
      EXPECT_EQ(o.err, c.err);
    }
  }
  // A BDF font of no glyph is no font: ISO 8859-3 has no character at 0xA5.
  env.files["a5.kvt"] = test::make_font(8, 8, 1, 0xA5);
  const Outcome none = run(env, {"a5.kvt", "o.bdf", "--charset", "iso8859-3"});
  EXPECT_EQ(none.status, status_failed);
  EXPECT_EQ(none.err,
            "kvtconv: cannot write a BDF font of a5.kvt: none of its glyphs has a character of "
            "iso8859-3 to be written under\n");
  // The blank C is in its place in the PSF2 font, out of its table.
  ASSERT_EQ(run(env, {"abc.kvt", "o.psf"}).status, status_done);
  const auto psf = test::decode_psf(env.files["o.psf"]);
  ASSERT_TRUE(psf);
  // Glyph numbers equal the codes, A at 0x41 and B at 0x42, and no entry points at the blank 0x43.
  EXPECT_EQ(psf->glyph_of, (std::map<char32_t, int>{{U'A', 0x41}, {U'B', 0x42}}));
}

}  // namespace
}  // namespace kvt::conv
