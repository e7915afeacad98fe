#include "convert_run.h"

#include <cstdio>

#include "bdf_file.h"
#include "conv_options.h"
#include "font_reading.h"
#include "glyph_choice.h"
#include "kvt_file.h"
#include "png_chart.h"
#include "psf_file.h"
#include "visible_name.h"

namespace kvt::conv {
namespace {

std::string kind_name(OutputKind kind) {
  switch (kind) {
    case OutputKind::kvt:
      return "KVT font";
    case OutputKind::psf:
      return "PSF2 font";
    case OutputKind::bdf:
      return "BDF font";
    case OutputKind::raw:
      return "raw font";
    case OutputKind::png:
      return "chart";
  }
  return "";
}

// The name without its folder and extension, for the BDF font's name.
std::string family_of(const std::string& path) {
  std::string base = path.substr(path.rfind('/') + 1);
  if (const std::size_t dot = base.find('.'); dot != std::string::npos && dot > 0) base.resize(dot);
  return base;
}

std::string code_text(std::uint8_t code, char32_t unicode) {
  char s[32];
  std::snprintf(s, sizeof s, "0x%02X U+%04X", code, static_cast<unsigned>(unicode));
  return s;
}

// Every line on standard error goes through here. Names are not all it
// holds: a folder named in the system's reason, a word or property read
// from the font itself; so on a terminal, which would obey their control
// bytes, the whole line is shown escaped.
void report(ConverterEnv& env, const std::string& line) {
  env.report("kvtconv: " + (env.reports_to_terminal() ? visible_name(line) : line) + "\n");
}

class Run {
 public:
  Run(const ConvOptions& o, ConverterEnv& env) : o_(o), env_(env) {}

  int go() {
    InputFile in = env_.read_input(o_.input, max_font_bytes);
    if (in.status == InputFile::Status::failed)
      return fail("cannot read " + input() + ": " + in.error);
    if (in.status == InputFile::Status::too_big)
      return fail(input() + " is larger than 256 MiB, more than any font");

    std::optional<RawShape> raw;
    if (o_.width) raw = RawShape{*o_.width, *o_.height, o_.first.value_or(0), o_.count};
    SourceFont source;
    if (FontError e = read_font(std::move(in.bytes), raw, source))
      return fail(about_input(describe(e)));
    for (const std::string& note : source.notes) say(about_input("note: " + note));

    GlyphChoice choice;
    choice.code_page = o_.code_page;
    choice.first = o_.first;
    choice.count = o_.count;
    ChosenFont chosen;
    if (FontError e = choose_glyphs(source, choice, chosen)) return fail(about_input(describe(e)));
    report_missing(chosen);
    report_bits_beyond_width(chosen.font);

    std::vector<std::uint8_t> bytes;
    if (!encode(chosen.font, bytes)) return status_failed;
    const OutputResult r = env_.write_output(o_.output, bytes, in.identity);
    if (!r.not_kept.empty()) {
      std::string kept = output() + " could not keep ";
      for (std::size_t i = 0; i < r.not_kept.size(); ++i)
        kept += (i == 0 ? "" : i + 1 == r.not_kept.size() ? " and " : ", ") + r.not_kept[i];
      say(kept);
    }
    switch (r.status) {
      case OutputResult::Status::written:
        return status_done;
      case OutputResult::Status::is_input:
        return fail(output() +
                    " is the input file (under another name or through a link); "
                    "kvtconv never writes over its input");
      case OutputResult::Status::failed:
        return fail("cannot write " + output() + " (" + r.error + "); nothing was written");
      case OutputResult::Status::not_flushed:
        return fail("cannot write " + output() + " (" + r.error +
                    "); the new file is in place, but a crash soon could lose it");
    }
    return status_failed;
  }

 private:
  // A name as a message shows it: "-" as the stream it stands for.
  std::string shown(const std::string& name, const char* stream) {
    return name == "-" ? std::string("standard ") + stream : name;
  }
  std::string input() { return shown(o_.input, "input"); }
  std::string output() { return shown(o_.output, "output"); }
  std::string about_input(const std::string& what) { return input() + ": " + what; }
  void say(const std::string& line) { report(env_, line); }
  int fail(const std::string& line) {
    say(line);
    return status_failed;
  }

  void report_missing(const ChosenFont& chosen) {
    if (chosen.missing.empty()) return;
    const std::size_t n = chosen.missing.size();
    std::string line = "no glyph for " + std::to_string(n) +
                       (n == 1 ? " character" : " characters") + " of " +
                       std::string(o_.code_page->name) + ", left blank:";
    for (std::size_t i = 0; i < n; ++i)
      line += (i == 0 ? " " : ", ") + code_text(chosen.missing[i].code, chosen.missing[i].unicode);
    say(about_input(line));
  }

  // A KVT or raw font's rows may hold bits right of the width, which the
  // viewer draws; the other kinds have no room for them.
  void report_bits_beyond_width(const BitmapFont& font) {
    if (!font.keeps_padding || o_.kind == OutputKind::kvt || o_.kind == OutputKind::raw) return;
    const unsigned n = font.glyphs_with_bits_beyond_width();
    if (n == 0) return;
    say(about_input("note: " + std::to_string(n) + (n == 1 ? " glyph has" : " glyphs have") +
                    " bits set right of the " + std::to_string(font.width) +
                    "-pixel width, which a " + kind_name(o_.kind) + " does not keep"));
  }

  bool encode(const BitmapFont& font, std::vector<std::uint8_t>& out) {
    switch (o_.kind) {
      case OutputKind::kvt:
        out = kvt_bytes(font);
        return true;
      case OutputKind::raw:
        out = raw_bytes(font);
        return true;
      case OutputKind::psf:
        out = psf2_bytes(font, o_.code_page);
        return true;
      case OutputKind::bdf: {
        const std::string text =
            bdf_text(font, o_.code_page, family_of(o_.output == "-" ? o_.input : o_.output));
        out.assign(text.begin(), text.end());
        return true;
      }
      case OutputKind::png: {
        std::string error;
        if (png_bytes(draw_chart(font), o_.scale.value_or(1), out, error)) return true;
        fail("cannot draw the chart of " + input() + ": " + error);
        return false;
      }
    }
    return false;
  }

  const ConvOptions& o_;
  ConverterEnv& env_;
};

}  // namespace

int run_converter(const std::vector<std::string>& args, ConverterEnv& env) {
  const ParsedOptions parsed = parse_options(args);
  if (parsed.options.help) {
    env.print(help_text());
    return status_done;
  }
  if (parsed.options.version) {
    env.print(version_text());
    return status_done;
  }
  if (!parsed.error.empty()) {
    report(env, parsed.error);
    env.report("Try 'kvtconv --help' for more information.\n");
    return status_usage;
  }
  return Run(parsed.options, env).go();
}

}  // namespace kvt::conv
