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
  InputFile::Status read_status = InputFile::Status::read;
  OutputResult write_result;
  bool terminal = false;
  std::string out, err;
  std::vector<std::string> written;  // the names written, in order

  InputFile read_input(const std::string& path, std::size_t limit) override {
    InputFile in;
    in.identity = identity.count(path) ? identity[path] : FileIdentity{};
    auto it = files.find(path);
    if (it == files.end()) {
      in.error = "No such file or directory";
      return in;
    }
    in.status = it->second.size() > limit ? InputFile::Status::too_big : read_status;
    if (in.status == InputFile::Status::too_big) return in;
    if (in.status == InputFile::Status::failed) in.error = "Input/output error";
    if (in.status == InputFile::Status::read) in.bytes = it->second;
    return in;
  }
  OutputResult write_output(const std::string& path, std::span<const std::uint8_t> data,
                            const FileIdentity& input) override {
    if (input.known && identity.count(path) && identity[path] == input)
      return {OutputResult::Status::is_input, ""};
    if (write_result.status == OutputResult::Status::written ||
        write_result.status == OutputResult::Status::not_flushed) {
      files[path].assign(data.begin(), data.end());
      written.push_back(path);
    }
    return write_result;
  }
  void print(std::string_view text) override { out += text; }
  void report(std::string_view text) override { err += text; }
  bool reports_to_terminal() override { return terminal; }
};

struct Outcome {
  int status;
  std::string err;
};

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
  const Case cases[] = {
      {{}, "no input and no output named"},
      {{"f.kvt"}, "no output named"},
      {{"f.kvt", "a.psf", "b.psf"}, "one input and one output, not 3 names"},
      {{"f.kvt", "out"},
       "the name of the output does not tell what to write; end it in .kvt, .psf, .bdf, .fnt or "
       ".png, or give --to"},
      {{"f.kvt", "-"}, "writing to standard output needs --to"},
      {{"f.kvt", "o.psf", "--to", "pcf"}, "--to takes kvt, psf, bdf, raw or png, not 'pcf'"},
      {{"f.kvt", "o.psf", "--charset=koi8"}, "--charset takes cp437, latin1, none, not 'koi8'"},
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
    if (c.message.empty()) continue;
    EXPECT_EQ(o.status, status_usage) << c.message;
    EXPECT_EQ(o.err, "kvtconv: " + c.message + "\nTry 'kvtconv --help' for more information.\n");
  }
  EXPECT_TRUE(env.written.empty());
}

TEST(ConvRun, HelpAndVersionWinAndGoToStandardOutput) {
  MemoryEnv env;
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--help"}, {"x", "--help", "--frist"}, {"--version"}, {"--to=bad", "--version"}}) {
    const Outcome o = run(env, args);
    EXPECT_EQ(o.status, status_done);
    EXPECT_EQ(o.err, "");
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
  struct Case {
    std::vector<std::string> args;
    std::string out;
    std::vector<std::uint8_t> starts;
  };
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
    env.written.clear();
    const Outcome o = run(env, c.args);
    if (c.out.empty()) {
      EXPECT_EQ(o.status, status_usage);
      continue;
    }
    EXPECT_EQ(o.status, status_done) << o.err;
    EXPECT_EQ(o.err, "");
    ASSERT_EQ(env.written, std::vector<std::string>{c.out});
    EXPECT_EQ(std::vector<std::uint8_t>(env.files[c.out].begin(), env.files[c.out].begin() + 4),
              c.starts);
  }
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
  env.read_status = InputFile::Status::too_big;
  EXPECT_EQ(run(env, {"f.kvt", "o.psf"}).err,
            "kvtconv: f.kvt is larger than 256 MiB, more than any font\n");
  env.read_status = InputFile::Status::read;

  env.files["f.kvt"] = test::make_font(8, 8, 95, 32);
  env.write_result = {OutputResult::Status::failed,
                      "cannot create a new file in /x: Permission denied"};
  o = run(env, {"f.kvt", "o.psf"});
  EXPECT_EQ(o.status, status_failed);
  EXPECT_EQ(o.err,
            "kvtconv: cannot write o.psf (cannot create a new file in /x: Permission denied); "
            "nothing was written\n");
  env.write_result = {OutputResult::Status::not_flushed,
                      "cannot flush the folder to disk: Input/output error"};
  o = run(env, {"f.kvt", "o.psf"});
  EXPECT_EQ(o.status, status_failed);
  EXPECT_EQ(o.err,
            "kvtconv: cannot write o.psf (cannot flush the folder to disk: Input/output error); "
            "the new file is in place, but a crash soon could lose it\n");
  env.write_result = {};
  // The output is the input under another name.
  env.identity["f.kvt"] = env.identity["link.kvt"] = {true, 1, 2};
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
  env.terminal = true;
  o = run(env, {"odd\x1b]2;x\a.bdf", "o.kvt"});
  EXPECT_EQ(o.err, "kvtconv: odd\\e]2;x\\a.bdf: line 2: the file ends before CHARS\n");
  o = run(env, {"f\x1b.kvt", "o.psf", "--to", "\x1b"});
  EXPECT_EQ(o.err,
            "kvtconv: --to takes kvt, psf, bdf, raw or png, not '\\e'\nTry 'kvtconv --help' for "
            "more information.\n");
  // Nor does anything else of a line reach a terminal raw: a word read from
  // the font, a folder named in the system's reason.
  const std::string bdf = "STARTFONT 2.1\nFONTBOUNDINGBOX 8 8 0 0\nCHARS 1\n\x1b]2;x\a\n";
  env.files["word.bdf"].assign(bdf.begin(), bdf.end());
  EXPECT_EQ(run(env, {"word.bdf", "o.kvt"}).err,
            "kvtconv: word.bdf: line 4: STARTCHAR or ENDFONT was expected, not \\e]2;x\\a\n");
  env.files["f.kvt"] = test::make_font(8, 8, 95, 32);
  env.write_result = {OutputResult::Status::failed,
                      "cannot open the folder d\x1b]2;x\a: No such file or directory"};
  EXPECT_EQ(run(env, {"f.kvt", "d\x1b]2;x\a/o.psf"}).err,
            "kvtconv: cannot write d\\e]2;x\\a/o.psf (cannot open the folder d\\e]2;x\\a: No such "
            "file or directory); nothing was written\n");
}

TEST(ConvRun, MissingGlyphsAndNotesAreToldButDone) {
  MemoryEnv env;
  const std::vector<std::vector<char32_t>> table = {{U'A'}, {0x263A}};
  env.files["two.psf"] = test::make_psf2(8, 8, 2, &table);
  Outcome o = run(env, {"two.psf", "o.kvt", "--first", "0x41", "--count", "3"});
  EXPECT_EQ(o.status, status_done);
  EXPECT_EQ(o.err,
            "kvtconv: two.psf: no glyph for 2 characters of cp437, left blank: 0x42 U+0042, 0x43 "
            "U+0043\n");
  // Code 0 stands for no character: never missing.
  EXPECT_EQ(run(env, {"two.psf", "o.kvt", "--count", "2"}).err, "");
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
  EXPECT_EQ(run(env, {"-", "o.kvt"}).err,
            "kvtconv: cannot read standard input: No such file or directory\n");
}

}  // namespace
}  // namespace kvt::conv
