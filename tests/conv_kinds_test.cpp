// The kinds of font as one table: the man page and docs/converting.md list
// exactly its rows, --help shows them, and every kind the table reads is
// read by what its row says tells it.
#include <gtest/gtest.h>

#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "conv_options.h"
#include "font_kinds.h"
#include "font_reading.h"

namespace kvt::conv {
namespace {

std::string file_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string trimmed(std::string s) {
  while (!s.empty() && s.front() == ' ') s.erase(s.begin());
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The rows of the man page's table (between .TS and .TE, after its format
// line and heading), its escaped minus signs read as the characters.
std::vector<KindRow> man_rows(const std::string& text) {
  std::vector<KindRow> rows;
  bool in_table = false;
  int skip = 0;
  for (std::string line : lines_of(text)) {
    if (line == ".TS") {
      in_table = true;
      skip = 2;
      continue;
    }
    if (line == ".TE") break;
    if (!in_table || skip-- > 0) continue;
    for (std::size_t at; (at = line.find("\\-")) != std::string::npos;) line.erase(at, 1);
    KindRow row;
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, '\t');) row.push_back(cell);
    rows.push_back(row);
  }
  return rows;
}

// The rows of the Markdown table whose heading starts "| Kind |".
std::vector<KindRow> markdown_rows(const std::string& text) {
  std::vector<KindRow> rows;
  bool in_table = false;
  int skip = 0;
  for (const std::string& line : lines_of(text)) {
    if (line.rfind("| Kind |", 0) == 0) {
      in_table = true;
      skip = 1;
      continue;
    }
    if (!in_table || skip-- > 0) continue;
    if (line.empty() || line[0] != '|') break;
    KindRow row;
    std::istringstream cells(line.substr(1));
    for (std::string cell; std::getline(cells, cell, '|');) row.push_back(trimmed(cell));
    rows.push_back(row);
  }
  return rows;
}

TEST(ConvKinds, DocsListTheTableRowForRow) {
  const std::vector<KindRow> rows = kind_rows();
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(man_rows(file_text(KVT_SOURCE_DIR "/docs/kvtconv.1")), rows) << "docs/kvtconv.1";
  EXPECT_EQ(markdown_rows(file_text(KVT_SOURCE_DIR "/docs/converting.md")), rows)
      << "docs/converting.md";
  // And --help shows every row's cells in its line.
  const std::vector<std::string> help = lines_of(help_text());
  for (const KindRow& row : rows) {
    bool shown = false;
    for (const std::string& line : help) {
      if (line.rfind("  " + row[0] + " ", 0) != 0) continue;
      shown = true;
      for (const std::string& cell : row) EXPECT_NE(line.find(cell), std::string::npos) << line;
    }
    EXPECT_TRUE(shown) << row[0] << " is not in --help";
  }
}

TEST(ConvKinds, WordsAndExtensionsChooseTheirWrittenKind) {
  struct Case {
    const char* name;
    const char* kind;  // nullptr for none
  };
  for (const Case& c :
       {Case{"dir.x/font.kvt", "KVT"}, Case{"FONT.PsfU", "PSF2"}, Case{"a.psf", "PSF2"},
        Case{"a.b.BDF", "BDF"}, Case{"g.fnt", "raw"}, Case{"g.raw", "raw"}, Case{"c.png", "PNG"},
        Case{"dir.psf/font", nullptr}, Case{".psf", nullptr}, Case{"x.pcf", nullptr}}) {
    const FontKind* k = kind_for_name(c.name);
    EXPECT_EQ(k == nullptr ? "none" : std::string(k->name), c.kind == nullptr ? "none" : c.kind)
        << c.name;
  }
  EXPECT_EQ(kind_for_word("PSF2")->name, "PSF2");
  EXPECT_EQ(kind_for_word("psf")->name, "PSF2");
  // A kind that is not written is asked for by nothing.
  EXPECT_EQ(kind_for_word("pcf"), nullptr);
  EXPECT_EQ(kind_for_word("psf1"), nullptr);
}

}  // namespace
}  // namespace kvt::conv
