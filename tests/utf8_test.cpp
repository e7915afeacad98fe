#include "utf8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kvt {
namespace {

using namespace std::string_view_literals;

// The first and last value of each length, and the values beside the
// surrogates, written and read back.
TEST(Utf8, EachLengthsEdgesWriteAndReadBack) {
  struct Case {
    char32_t value;
    std::string_view bytes;
  };
  const Case cases[] = {
      {0x00, "\x00"sv},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xD7FF, "\xED\x9F\xBF"},
      {0xE000, "\xEE\x80\x80"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x1FB00, "\xF0\x9F\xAC\x80"},  // a sextant cell, past the BMP
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const Case& c : cases) {
    std::string text = "x";
    append_utf8(text, c.value);
    EXPECT_EQ(text.substr(1), c.bytes) << std::hex << std::uint32_t{c.value};
    std::vector<std::uint8_t> bytes;
    append_utf8(bytes, c.value);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.bytes)
        << std::hex << std::uint32_t{c.value};

    const auto read = decode_utf8(std::string(c.bytes) + "\x80");  // reads one character only
    ASSERT_TRUE(read.has_value()) << std::hex << std::uint32_t{c.value};
    EXPECT_EQ(read->value, c.value);
    EXPECT_EQ(read->length, c.bytes.size()) << std::hex << std::uint32_t{c.value};
    EXPECT_EQ(utf8_length_from_lead(static_cast<std::uint8_t>(c.bytes[0])),
              static_cast<int>(c.bytes.size()));
  }
}

TEST(Utf8, EveryScalarValueReadsBackAsWritten) {
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c == 0xD800) c = 0xE000;
    std::string bytes;
    append_utf8(bytes, c);
    const auto read = decode_utf8(bytes);
    ASSERT_TRUE(read && read->value == c && read->length == bytes.size())
        << std::hex << std::uint32_t{c};
  }
}

TEST(Utf8, WhatIsNotOneWellFormedCharacterReadsAsNothing) {
  const std::string_view cases[] = {
      "",
      "\x80",                  // a continuation byte
      "\xBF",                  //
      "\xC0\x80",              // an overlong NUL
      "\xC1\xBF",              // an overlong U+007F
      "\xE0\x9F\xBF",          // an overlong U+07FF
      "\xF0\x8F\xBF\xBF",      // an overlong U+FFFF
      "\xED\xA0\x80",          // the first surrogate
      "\xED\xBF\xBF",          // the last
      "\xF4\x90\x80\x80",      // U+110000
      "\xF5\x80\x80\x80",      // leads UTF-8 never uses
      "\xF8\x88\x80\x80\x80",  //
      "\xFF",                  //
      "\xC2",                  // cut short
      "\xE2\x82",              //
      "\xF0\x9F\xAC",          //
      "\xC2\x41",              // a character where its continuation should be
      "\xE2\x82\xC2\xAC",      //
  };
  for (std::string_view bytes : cases) {
    EXPECT_FALSE(decode_utf8(bytes).has_value()) << testing::PrintToString(bytes);
    if (!bytes.empty()) {
      EXPECT_FALSE(valid_utf8(bytes)) << testing::PrintToString(bytes);
    }
  }
}

TEST(Utf8, ValidMeansEveryCharacterToTheEnd) {
  EXPECT_TRUE(valid_utf8(""));
  EXPECT_TRUE(valid_utf8("plain"));
  EXPECT_TRUE(valid_utf8("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"));  // é € 😀
  EXPECT_FALSE(valid_utf8("\xC3\xA9\x80"));
  EXPECT_FALSE(valid_utf8("ok\xE2\x82"));
  EXPECT_FALSE(valid_utf8("\xED\xA0\x80ok"));
}

// A reader that takes a character as its bytes arrive (the key decoder)
// knows from the lead how many to wait for, well-formed or not.
TEST(Utf8, LengthFromTheLeadByItsHighBits) {
  const std::pair<std::uint8_t, int> cases[] = {
      {0x00, 1}, {0x7F, 1}, {0x80, 0}, {0xBF, 0}, {0xC0, 2}, {0xDF, 2},
      {0xE0, 3}, {0xEF, 3}, {0xF0, 4}, {0xF7, 4}, {0xF8, 4}, {0xFF, 4},
  };
  for (const auto& [lead, length] : cases)
    EXPECT_EQ(utf8_length_from_lead(lead), length) << std::hex << int{lead};
}

}  // namespace
}  // namespace kvt
