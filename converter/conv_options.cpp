/*
 * Turns the command line into a ParsedOptions and supplies the help and version texts. One loop
 * sorts the arguments into names and options, with the numeric options driven by a table of ranges
 * and target fields. Checks that need the whole line run after the loop, and only while no error
 * is recorded, so the first fault is the one reported. The later steps rely on that order, since
 * the output kind is known to be set only when the error is still empty.
 */
#include "conv_options.h"

#include <charconv>

#include "ascii_case.h"

namespace kvt::conv {
namespace {

// A whole number from min to max, in decimal or (with 0x) hex.
bool read_number(std::string_view s, unsigned min, unsigned max, unsigned& out) {
  int base = 10;
  // A bare "0x" is too short to count as hex; it is read as decimal, stops at the x and is
  // refused.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    base = 16;
  }
  unsigned long v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
  // The end test refuses trailing characters such as "12a", and ec catches a missing digit, a sign
  // or an overflow.
  if (s.empty() || ec != std::errc() || end != s.data() + s.size() || v < min || v > max)
    return false;
  out = static_cast<unsigned>(v);
  return true;
}

// The options that take a number: each one's range, its words in the
// message for a value out of it, and where it goes.
struct NumberOption {
  std::string_view name;
  unsigned min, max;
  std::string_view what;
  // The member to set; it stays empty when the option is not given.
  std::optional<unsigned> ConvOptions::*field;
};

constexpr NumberOption number_options[] = {
    {"first", 0, 255, "a code from 0 to 255", &ConvOptions::first},
    {"count", 1, 256, "a number of glyphs from 1 to 256", &ConvOptions::count},
    {"width", 1, 255, "a width from 1 to 255 pixels", &ConvOptions::width},
    {"height", 1, 255, "a height from 1 to 255 pixels", &ConvOptions::height},
    {"scale", 1, 64, "a scale from 1 to 64", &ConvOptions::scale},
};

const NumberOption* number_option(std::string_view name) {
  for (const NumberOption& n : number_options)
    if (n.name == name) return &n;
  return nullptr;
}

// The words of s, the lines indented by indent and at most width long.
std::string wrapped(const std::string& s, std::size_t indent, std::size_t width) {
  std::string out, line(indent, ' ');
  std::size_t at = 0;
  while (at < s.size()) {
    std::size_t end = s.find(' ', at);
    if (end == std::string::npos) end = s.size();
    const std::string word = s.substr(at, end - at);
    // A line of 70 characters takes a 7-letter word at width 78 (70 + 1 + 7) but not an 8-letter
    // one. A word too long for any line still goes on one of its own, as a line holding only the
    // indent is never broken.
    if (line.size() > indent && line.size() + 1 + word.size() > width) {
      out += line + "\n";
      line.assign(indent, ' ');
    }
    line += (line.size() > indent ? " " : "") + word;
    at = end + 1;
  }
  return out + line;
}

}  // namespace

ParsedOptions parse_options(const std::vector<std::string>& args) {
  ParsedOptions parsed;
  ConvOptions& o = parsed.options;
  std::vector<std::string> names;
  const FontKind* to = nullptr;
  std::string error;
  // Keeps only the first fault; the loop goes on, so a later --help is still seen.
  auto fail = [&](std::string e) {
    if (error.empty()) error = std::move(e);
  };
  bool options_end = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // A lone "-" is a name, for standard input or output, and so is anything after "--".
    if (options_end || a == "-" || a.empty() || a[0] != '-') {
      names.push_back(a);
      continue;
    }
    if (a == "--") {
      options_end = true;
      continue;
    }
    if (a.size() < 3 || a[1] != '-') {
      fail("unknown option " + a);
      continue;
    }
    std::string name = a.substr(2);
    std::optional<std::string> value;
    // Splits at the first "=". "--first=" has an empty value, which is refused, and does not take
    // the next argument.
    if (const std::size_t eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
    }
    if (name == "help" || name == "version") {
      (name == "help" ? o.help : o.version) = true;
      if (value) fail("--" + name + " takes no value");
      continue;
    }
    const NumberOption* number = number_option(name);
    if (name != "to" && name != "charset" && number == nullptr) {
      fail("unknown option --" + name);
      continue;
    }
    if (!value) {
      if (i + 1 == args.size()) {
        fail("--" + name + " needs a value");
        continue;
      }
      // The next argument is taken whatever it looks like: in "--first --help" the value is
      // "--help", which fails as a number.
      value = args[++i];
    }
    if (name == "to") {
      to = kind_for_word(*value);
      if (to == nullptr) fail("--to takes " + to_words() + ", not '" + *value + "'");
    } else if (name == "charset") {
      o.charset = lowered_ascii(*value);
      o.charset_given = true;
      if (o.charset != "none" && find_code_page(o.charset) == nullptr)
        fail("--charset takes " + code_page_names() + ", not '" + *value + "'");
    } else if (unsigned v = 0; read_number(*value, number->min, number->max, v)) {
      o.*number->field = v;
    } else {
      fail("--" + name + " takes " + std::string(number->what) + ", not '" + *value + "'");
    }
  }
  // Help or version wins over any fault found, as error has not been copied to the result yet.
  if (o.help || o.version) return parsed;
  if (error.empty()) {
    if (names.size() < 2) {
      fail(names.empty() ? "no input and no output named" : "no output named");
    } else if (names.size() > 2) {
      fail("one input and one output, not " + std::to_string(names.size()) + " names");
    }
  }
  if (error.empty() && o.width.has_value() != o.height.has_value())
    fail("a raw font needs both --width and --height");
  if (error.empty()) {
    o.input = names[0];
    o.output = names[1];
    // --to takes precedence over the output's extension.
    o.kind = to != nullptr ? to : kind_for_name(o.output);
    if (o.kind == nullptr)
      fail(o.output == "-" ? "writing to standard output needs --to"
                           : "the name of the output does not tell what to write; end it in " +
                                 output_extensions() + ", or give --to");
  }
  // An empty error guarantees that kind is not null here.
  if (error.empty() && o.scale && !o.kind->takes_scale) fail("--scale is for a PNG chart only");
  // Null for "none", which means the font's own order.
  o.code_page = find_code_page(o.charset);
  parsed.error = error;
  return parsed;
}

// The code page names are wrapped at indent 18 to line up with the descriptions beside the
// options.
std::string help_text() {
  return R"(Usage: kvtconv [OPTIONS] INPUT OUTPUT
Converts a bitmap font into a KVT font or out of one. The input's kind is
told by its content (gzip-compressed or not), the output's by --to or its
extension; "-" reads standard input, or writes standard output.

)" + kinds_help() +
         R"(
  --to KIND       what to write: )" +
         to_words() + R"(
  --charset NAME  the code page that finds each code's glyph in a font with a
                  Unicode table, and gives a PSF or BDF font written from a KVT
                  or raw font its characters; cp437 by default, or none (the
                  font's own order):
)" + wrapped(code_page_names(), 18, 78) +
         R"(
  --first CODE    the code of the first glyph, 0 to 255 (0x for hex)
  --count N       how many glyphs, 1 to 256
  --width N       a raw font's glyph width in pixels, 1 to 255
  --height N      a raw font's glyph height in pixels, 1 to 255
  --scale N       pixels of the PNG chart a font pixel takes, 1 to 64 (1)
  --help          show this help and exit
  --version       show the version and exit

Exit status: 0 done; 1 a file could not be read or written, with the reason;
2 a usage error. See kvtconv(1).
)";
}

std::string version_text() { return std::string("kvtconv (kvt) ") + KVT_VERSION + "\n"; }

}  // namespace kvt::conv
