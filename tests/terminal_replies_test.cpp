// The terminal's replies taken out of the key bytes: whole replies of the
// kinds asked for go, however they are split; every key's bytes stay.
#include "input/terminal_replies.h"

#include <gtest/gtest.h>

#include <vector>

namespace kvt {
namespace {

// The keys left of the bytes read in these chunks, with what is held back
// at the end released, as when nothing more comes.
std::string keys_of(const std::vector<std::string>& chunks, bool kitty_asked = false) {
  TerminalReplies replies(kitty_asked);
  std::string keys;
  for (const std::string& c : chunks) replies.take(c, keys);
  replies.release(keys);
  EXPECT_FALSE(replies.holding());
  return keys;
}

TEST(TerminalReplies, DropsWholeRepliesAndKeepsEveryKey) {
  struct Case {
    const char* what;
    std::vector<std::string> chunks;
    std::string keys;
    bool kitty_asked = false;
  };
  const Case cases[] = {
      {"device attributes", {"\x1b[?62;22c"}, ""},
      {"sizes, geometry and attributes",
       {"\x1b[4;650;800t\x1b[6;13;8t\x1b[?2;0;800;480S\x1b[?62;4c"},
       ""},
      {"8-bit CSI", {"\x9b?62;22c"}, ""},
      {"split anywhere", {"\x1b", "[", "?6", "2;2", "2c"}, ""},
      {"a key on either side", {"x\x1b[?62;22cy"}, "xy"},
      {"kitty's answer, asked", {"\x1b_Gi=31;OK\x1b\\\x1b[?62c"}, "", true},
      {"kitty's error, BEL-ended", {"\x1b_Gi=31;ENOTSUPPORTED\x07q"}, "q", true},
      {"kitty's answer, split", {"\x1b_Gi=31;O", "K\x1b", "\\"}, "", true},
      // Keys, each of which starts like a reply.
      {"arrows", {"\x1b[A\x1b[B\x1bOC"}, "\x1b[A\x1b[B\x1bOC"},
      {"a function key", {"\x1b[15~"}, "\x1b[15~"},
      {"a modified arrow", {"\x1b[1;5A"}, "\x1b[1;5A"},
      {"the request, not a reply", {"\x1b[c"}, "\x1b[c"},
      {"t with a private marker", {"\x1b[?4t"}, "\x1b[?4t"},
      {"a lone Escape", {"\x1b"}, "\x1b"},
      {"Escape, then a reply", {"\x1b\x1b[?62c"}, "\x1b"},
      {"Alt+_ where kitty was not asked", {"\x1b_G"}, "\x1b_G"},
      {"Alt+_ where it was", {"\x1b_x"}, "\x1b_x", true},
      {"a reply cut short by a key", {"\x1b[?62;q"}, "\x1b[?62;q"},
      {"UTF-8 holding 0x9b", {"\xc3\x9b"}, "\xc3\x9b"},
      {"an endless string",
       {"\x1b_G" + std::string(600, 'a') + "\x1b\\"},
       "\x1b_G" + std::string(600, 'a') + "\x1b\\",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(keys_of(c.chunks, c.kitty_asked), c.keys);
  }
}

TEST(TerminalReplies, HoldsBackOnlyWhatMayStillBecomeAReply) {
  TerminalReplies replies;
  std::string keys;
  replies.take("a\x1b[?62", keys);
  EXPECT_EQ(keys, "a");
  EXPECT_TRUE(replies.holding());
  replies.take(";22c", keys);
  EXPECT_FALSE(replies.holding());
  replies.take("\x1b", keys);
  EXPECT_TRUE(replies.holding());
  // Nothing more came: it was the Escape key.
  replies.release(keys);
  EXPECT_EQ(keys, "a\x1b");
  EXPECT_FALSE(replies.holding());
}

}  // namespace
}  // namespace kvt
