/*
 * Checks how the text typed after a command becomes a file name. parse_file_name gives the
 * capitalised form and typed_file_name the spelling as typed, with a flag for an added extension.
 * Both are run on tables of tails, and the second is also held against the first by length.
 */
#include "file_name.h"

#include <gtest/gtest.h>

namespace kvt {
namespace {

TEST(ParseFileName, NameRules) {
  struct Case {
    std::string tail;
    const char* extension;
    // Empty when the tail holds no name.
    std::optional<std::string> name;
  };
  // A name keeps its ending only if its fourth-last character is a full stop: in FONT.PK that is
  // T, so .FNT is added. Tails with zero bytes are built with an explicit length, or they would
  // end at the first one.
  const Case cases[] = {
      {"font", ".FNT", "FONT.FNT"},
      {"font", ".KVT", "FONT.KVT"},
      {"Font.Kvt", ".FNT", "FONT.KVT"},
      {"Font.Kvt", ".KVT", "FONT.KVT"},
      {"FONT.PK", ".FNT", "FONT.PK.FNT"},  // only three-letter extensions count
      {"A.B", ".FNT", "A.B.FNT"},
      {"abc", ".FNT", "ABC.FNT"},  // shorter than four: always extended
      {"font.fnt extra words", ".KVT", "FONT.FNT"},
      {"   font", ".KVT", "FONT.KVT"},
      {std::string("\0\0 font", 7), ".KVT", "FONT.KVT"},  // zero bytes are skipped too
      {"\tfont", ".FNT", "\tFONT.FNT"},  // a tab is neither skipped nor a separator
      {"font\r ignored", ".FNT", "FONT.FNT"},
      {std::string("fo\0nt", 5), ".FNT", "FO.FNT"},
      {"../x", ".FNT", "../X"},                        // the fourth-last character is a full stop
      {"dir/sub.d/äbc", ".FNT", "DIR/SUB.D/äBC.FNT"},  // only a to z change
      {"$name", ".KVT", "$NAME.KVT"},
      {"", ".FNT", std::nullopt},
      {"    ", ".FNT", std::nullopt},
      {"  \r font", ".FNT", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_file_name(c.tail, c.extension), c.name) << "tail: " << c.tail;
  }
}

TEST(TypedFileName, KeepsTheLettersAndSaysWhetherTheExtensionWasAdded) {
  struct Case {
    std::string tail;
    std::string name;
    bool added;
  };
  const Case cases[] = {
      {"myFont", "myFont.FNT", true},
      {"Font.Kvt extra", "Font.Kvt", false},
      {"dir/Sub.d/äbc", "dir/Sub.d/äbc.FNT", true},
      {"a.b", "a.b.FNT", true},
  };
  for (const Case& c : cases) {
    std::optional<TypedName> t = typed_file_name(c.tail, ".FNT");
    // Stops the test here, since the lines below dereference the result.
    ASSERT_TRUE(t.has_value()) << c.tail;
    EXPECT_EQ(t->name, c.name);
    EXPECT_EQ(t->extension_added, c.added) << c.tail;
    // Capitals change no length, so a difference would mean the two functions cut or extended the
    // name differently.
    EXPECT_EQ(t->name.size(), parse_file_name(c.tail, ".FNT")->size()) << c.tail;
  }
  EXPECT_FALSE(typed_file_name("   ", ".FNT").has_value());
}

TEST(ParseFileName, LongPathsAreKeptWhole) {
  // One folder name of 300 characters, beyond the 255 that common file systems allow: parsing sets
  // no such limit.
  std::string tail = "/" + std::string(300, 'd') + "/font";
  EXPECT_EQ(parse_file_name(tail, ".FNT"), "/" + std::string(300, 'D') + "/FONT.FNT");
}

}  // namespace
}  // namespace kvt
