#include "convert_run.h"

#include <cstdio>
#include <unordered_set>

#include "conv_options.h"
#include "font_reading.h"
#include "glyph_choice.h"
#include "visible_name.h"

namespace kvt::conv {
namespace {

// The name without its folder and extension, for the BDF font's name.
std::string family_of(const std::string& path) {
  // With no slash, rfind gives npos, and npos + 1 wraps to 0, which keeps the whole path.
  std::string base = path.substr(path.rfind('/') + 1);
  // Cuts at the first dot, so "term.8x16.bdf" becomes "term"; a name that begins with a dot is
  // kept whole.
  if (const std::size_t dot = base.find('.'); dot != std::string::npos && dot > 0) base.resize(dot);
  return base;
}

std::string code_text(std::uint8_t code, char32_t unicode) {
  // Ample room: the longest result, "0xFF U+FFFFFFFF", has 15 characters. Code points are padded
  // to four digits, as in "0x41 U+0041".
  char s[32];
  std::snprintf(s, sizeof s, "0x%02X U+%04X", code, static_cast<unsigned>(unicode));
  return s;
}

// Every line on standard error goes through here. Names are not all it
// holds: a folder named in the system's reason, a word or property read
// from the font itself; so on a terminal, which would obey their control
// bytes, the whole line is shown escaped.
void report(ConverterEnv& env, const std::string& line) {
  // The newline is added after the escaping, so it still ends the line on a terminal.
  env.report("kvtconv: " + (env.reports_to_terminal() ? visible_name(line) : line) + "\n");
}

class Run {
 public:
  // Both arguments are kept as references and must outlive the Run.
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

    // A font that says which code page its codes are in is read through
    // that one unless --charset names another.
    page_ = o_.code_page;
    if (!o_.charset_given && source.code_page != nullptr) {
      page_ = source.code_page;
      if (!o_.kind->lists_characters && !o_.kind->takes_scale)
        say(about_input("note: its characters are those of " + std::string(page_->name) +
                        ", and so are the codes of " + std::string(o_.kind->a_font) +
                        " written (give --charset " + std::string(page_->name) +
                        " to convert it on)"));
    }
    GlyphChoice choice;
    choice.code_page = page_;
    choice.first = o_.first;
    choice.count = o_.count;
    ChosenFont chosen;
    // Whole into an output that holds any number of glyphs, unless a
    // range or a code page is asked for: a font with a Unicode table, and
    // an X font in a set of its own, under its codes in that set.
    const bool every_glyph = o_.kind->holds_every_glyph && !o_.first && !o_.count &&
                             !o_.charset_given &&
                             (source.has_table || !source.code_entries.empty());
    if (FontError e = every_glyph ? choose_every_glyph(source, chosen)
                                  : choose_glyphs(source, choice, chosen))
      return fail(about_input(describe(e)));
    report_twins(chosen);
    report_missing(source, chosen);
    report_blank_unlisted(chosen);
    report_wrap(chosen.font);
    report_unconverted(source, chosen);
    report_names_dropped(chosen.font.names);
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

  void report_twins(const ChosenFont& chosen) {
    if (chosen.twins.empty()) return;
    const std::size_t n = chosen.twins.size();
    std::string line = "note: " + std::to_string(n) + (n == 1 ? " character" : " characters") +
                       " of " + std::string(page_->name) +
                       " the font lacks drawn with the glyph of a twin:";
    for (std::size_t i = 0; i < n; ++i) {
      char twin[16];
      std::snprintf(twin, sizeof twin, " as U+%04X", static_cast<unsigned>(chosen.twins[i].twin));
      line +=
          (i == 0 ? " " : ", ") + code_text(chosen.twins[i].code, chosen.twins[i].unicode) + twin;
    }
    say(about_input(line));
  }

  void report_missing(const SourceFont& source, const ChosenFont& chosen) {
    if (chosen.missing.empty()) return;
    const std::size_t n = chosen.missing.size();
    std::string line = "no glyph for " + std::to_string(n) +
                       (n == 1 ? " character" : " characters") + " of " + std::string(page_->name) +
                       ", left blank:";
    for (std::size_t i = 0; i < n; ++i)
      line += (i == 0 ? " " : ", ") + code_text(chosen.missing[i].code, chosen.missing[i].unicode);
    say(about_input(line + better_page_hint(source)));
  }

  std::string codes_text(const std::vector<MissingGlyph>& codes) {
    std::string s;
    for (std::size_t i = 0; i < codes.size(); ++i)
      s += (i == 0 ? " " : ", ") + code_text(codes[i].code, codes[i].unicode);
    return s;
  }

  void report_blank_unlisted(const ChosenFont& chosen) {
    const std::size_t n = chosen.blank_unlisted.size();
    if (n == 0 || !o_.kind->lists_characters) return;
    say(about_input(
        "note: " + std::to_string(n) + (n == 1 ? " glyph is" : " glyphs are") +
        " blank for a character of " + std::string(page_->name) +
        " that is not, so left out of the font's characters:" + codes_text(chosen.blank_unlisted)));
  }

  // A KVT font's codes go on from 0 after 255.
  void report_wrap(const BitmapFont& font) {
    if (font.by_characters() || font.by_own_codes() || font.first_char + font.count <= 256) return;
    char line[128];
    std::snprintf(line, sizeof line,
                  "note: the codes run past 255 and go on from 0: 0x%02X to 0xFF, then 0x00 to "
                  "0x%02X",
                  static_cast<unsigned>(font.first_char),
                  static_cast<unsigned>((font.first_char + font.count - 1) % 256));
    say(about_input(line));
  }

  // Glyphs of the source that no code of the font written has, unless
  // --first or --count chose which.
  void report_unconverted(const SourceFont& source, const ChosenFont& chosen) {
    const std::size_t used = chosen.used_glyphs;
    if (used >= source.glyph_count || o_.first || o_.count) return;
    const std::size_t n = source.glyph_count - used;
    say(about_input(
        "note: " + std::to_string(n) + " of its " + std::to_string(source.glyph_count) +
        " glyphs " + (n == 1 ? "is" : "are") + " not converted: no code of the " +
        std::to_string(chosen.font.count) + " chosen" +
        (chosen.through_code_page ? " (through " + std::string(page_->name) + ")" : "") + " has " +
        (n == 1 ? "it" : "them")));
  }

  // What an X font says of itself that the output has no room for.
  void report_names_dropped(const FontNames& names) {
    if (names.empty() || o_.kind->keeps_names || o_.kind->takes_scale) return;
    std::vector<std::string> what;
    if (names.descent)
      what.push_back("its baseline (" + std::to_string(*names.descent) + " rows above the bottom)");
    for (const auto& [name, value] : names.properties)
      if (name == "FAMILY_NAME") what.push_back("its family (" + value + ")");
    if (names.default_char) {
      char u[16];
      std::snprintf(u, sizeof u, "U+%04X", static_cast<unsigned>(*names.default_char));
      what.push_back(std::string("its default character (") + u + ")");
    }
    if (what.empty()) what.emplace_back("its properties");
    say(about_input("note: " + std::string(o_.kind->a_font) + " has no room for " +
                    joined(what, " or ")));
  }

  // Another code page to try, as a hint after the missing characters: one
  // the font has every character of (the one with most characters), or
  // else the one of which it has most, where that is more than of this one.
  std::string better_page_hint(const SourceFont& source) {
    std::unordered_set<char32_t> has;
    for (const SourceFont::UnicodeEntry& e : source.unicode_entries) has.insert(e.unicode);
    struct Found {
      const CodePage* page = nullptr;
      unsigned found = 0, asked = 0;
      bool all() const { return found == asked; }
    };
    auto count = [&](const CodePage& p) {
      Found f{&p, 0, 0};
      for (unsigned c = 0; c < 256; ++c) {
        if (!p.asks_for(static_cast<std::uint8_t>(c))) continue;
        ++f.asked;
        if (has.contains(p.unicode[c])) ++f.found;
      }
      return f;
    };
    const Found here = count(*page_);
    Found best = here;
    for (const CodePage& p : code_pages()) {
      const Found f = count(p);
      if (f.all() != best.all() ? f.all() : f.found > best.found) best = f;
    }
    if (best.page == page_ || (!best.all() && best.found <= here.found)) return "";
    return "; --charset " + std::string(best.page->name) + " finds " +
           (best.all() ? "all " + std::to_string(best.asked)
                       : std::to_string(best.found) + " of the " + std::to_string(best.asked)) +
           " of its characters";
  }

  // A KVT or raw font's rows may hold bits right of the width, which the
  // viewer draws; the other kinds have no room for them.
  void report_bits_beyond_width(const BitmapFont& font) {
    if (!font.keeps_padding || o_.kind->keeps_bits_right_of_width) return;
    const unsigned n = font.glyphs_with_bits_beyond_width();
    if (n == 0) return;
    say(about_input("note: " + std::to_string(n) + (n == 1 ? " glyph has" : " glyphs have") +
                    " bits set right of the " + std::to_string(font.width) +
                    "-pixel width, which " + std::string(o_.kind->a_font) + " does not keep"));
  }

  bool encode(const BitmapFont& font, std::vector<std::uint8_t>& out) {
    WriteSettings settings;
    settings.code_page = page_;
    settings.family = family_of(o_.output == "-" ? o_.input : o_.output);
    settings.scale = o_.scale.value_or(1);
    std::vector<std::string> notes;
    settings.notes = &notes;
    std::string error;
    const bool written = o_.kind->write(font, settings, out, error);
    for (const std::string& note : notes) say(about_input("note: " + note));
    if (written) return true;
    fail("cannot write " + std::string(o_.kind->a_font) + " of " + input() + ": " + error);
    return false;
  }

  const ConvOptions& o_;
  ConverterEnv& env_;
  const CodePage* page_ = nullptr;  // the code page the run goes through
};

}  // namespace

int run_converter(const std::vector<std::string>& args, ConverterEnv& env) {
  const ParsedOptions parsed = parse_options(args);
  // Tested before the error and before version, so help wins when both were asked for.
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
    // Goes straight to env because it is a fixed text: it needs no escaping and carries no
    // "kvtconv: " prefix.
    env.report("Try 'kvtconv --help' for more information.\n");
    return status_usage;
  }
  return Run(parsed.options, env).go();
}

}  // namespace kvt::conv
