// kvtconv's command line: the options, the two names, and the texts of
// --help and --version.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "code_page.h"
#include "font_kinds.h"

namespace kvt::conv {

struct ConvOptions {
  std::string input;
  std::string output;
  const FontKind* kind = nullptr;  // what to write: from --to or the output's extension
  std::string charset = "cp437";
  const CodePage* code_page = nullptr;  // nullptr for --charset none
  bool charset_given = false;           // --charset was on the line
  std::optional<unsigned> first;
  std::optional<unsigned> count;
  std::optional<unsigned> width;  // with height: the input is a raw font
  std::optional<unsigned> height;
  std::optional<unsigned> scale;  // the PNG chart's, 1 where not given
  bool help = false;
  bool version = false;
};

struct ParsedOptions {
  ConvOptions options;
  std::string error;  // a usage error, "" when the line is good
};

// Options may come before, between or after the names, as --name value or
// --name=value; "--" ends them, and "-" is a name (standard input or
// output). --help and --version win over everything else on the line.
ParsedOptions parse_options(const std::vector<std::string>& args);

std::string help_text();
std::string version_text();

}  // namespace kvt::conv
