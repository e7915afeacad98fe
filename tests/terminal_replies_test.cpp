// The terminal's replies taken out of the key bytes by the one reply
// grammar: whole replies go, however they are split; every key's bytes
// stay; a reply begun never becomes a key.
#include "input/terminal_replies.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace kvt {
namespace {

// The keys left of the bytes read in these chunks, with what is held back
// at the end released, as when nothing more comes.
std::string keys_of(const std::vector<std::string>& chunks, bool kitty_asked = false) {
  TerminalReplies replies;
  if (kitty_asked) replies.asked({ReplyKind::kitty_graphics, ReplyKind::terminal_version});
  std::string keys;
  for (const std::string& c : chunks) replies.take(c, keys);
  replies.release(keys);
  EXPECT_EQ(replies.hold_ms(), -1);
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
      {"trickled byte by byte", {"\x1b", "[", "?", "6", "2", ";", "4", "c", "x"}, "x"},
      {"a key on either side, in the same read", {"x\x1b[?62;22cy"}, "xy"},
      {"kitty's answer, asked", {"\x1b_Gi=31;OK\x1b\\\x1b[?62c"}, "", true},
      {"kitty's error, BEL-ended", {"\x1b_Gi=31;ENOTSUPPORTED\x07q"}, "q", true},
      {"kitty's answer, split", {"\x1b_Gi=31;O", "K\x1b", "\\"}, "", true},
      // Keys, each of which starts like a reply.
      {"arrows", {"\x1b[A\x1b[B\x1bOC"}, "\x1b[A\x1b[B\x1bOC"},
      {"a function key", {"\x1b[15~"}, "\x1b[15~"},
      {"a modified arrow", {"\x1b[1;5A"}, "\x1b[1;5A"},
      {"the request, not a reply", {"\x1b[c"}, "\x1b[c"},
      {"a lone Escape", {"\x1b"}, "\x1b"},
      {"Alt+[", {"\x1b["}, "\x1b["},
      {"Escape, then a reply", {"\x1b\x1b[?62c"}, "\x1b"},
      {"Alt+_ where kitty was not asked", {"\x1b_G"}, "\x1b_G"},
      {"Alt+_ where it was", {"\x1b_x"}, "\x1b_x", true},
      {"UTF-8 holding 0x9b", {"\xc3\x9b", "?62c"}, "\xc3\x9b?62c"},
      // What only a terminal sends is dropped, whole or not.
      {"a private marker with any final byte", {"\x1b[?4t\x1b[?62;q"}, ""},
      {"half a reply, then nothing", {"\x1b[?62;2"}, ""},
      {"a reply broken off by another", {"\x1b[?62;\x1b[?62;4cz"}, "z"},
      {"kitty's answer cut short", {"\x1b_Gi=31;O"}, "", true},
      {"an endless string, then a key", {"\x1b_G" + std::string(600, 'a') + "\x1b\\k"}, "k", true},
      {"an endless reply, then a key", {"\x1b[?" + std::string(100, '1') + "ck"}, "k"},
      {"an endless string, then Escape and a key",
       {"\x1b_Gi=31;" + std::string(600, 'a'), "\x1bq"},
       "\x1bq",
       true},
      {"Enter breaks a string off", {"\x1b_Gi=31;OK", "\r"}, "\r", true},
      {"Enter breaks a string past its bound off",
       {"\x1b_G" + std::string(600, 'a') + "\r"},
       "\r",
       true},
      {"a string cancelled", {"\x1b_Gi=31;x\x18k"}, "k", true},
      {"the terminal's name and version, asked", {"\x1bP>|xterm(390)\x1b\\x"}, "x", true},
      {"Alt+P, then keys, where it was not asked", {"\x1bP>|x"}, "\x1bP>|x"},
      {"Alt+P where it was", {"\x1bPq"}, "\x1bPq", true},
      {"a string of no reply asked", {"\x1b]11;rgb:0/0/0\x07"}, "\x1b]11;rgb:0/0/0\x07", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(keys_of(c.chunks, c.kitty_asked), c.keys);
  }
}

// Time as the tests set it.
struct FakeClock {
  std::int64_t now = 100000;
  std::function<std::int64_t()> clock() {
    return [this] { return now; };
  }
};

TEST(TerminalReplies, HoldsBackWhatMayStillBecomeAReplyLongerWhileAnswersAreOwed) {
  FakeClock t;
  TerminalReplies replies({}, t.clock());
  std::string keys;
  EXPECT_EQ(replies.hold_ms(), -1);
  replies.take("a\x1b", keys);
  EXPECT_EQ(keys, "a");
  // A lone Escape is the key after the short wait...
  EXPECT_EQ(replies.hold_ms(), sequence_wait_ms);
  replies.take("[?6", keys);
  // ...a reply begun is waited for across a slow link's pause.
  EXPECT_EQ(replies.hold_ms(), TerminalReplies::reply_gap_ms);
  replies.take("2;22c", keys);
  EXPECT_EQ(replies.hold_ms(), -1);
  EXPECT_EQ(keys, "a");

  // While the attributes are owed, even an escape that could be a key
  // waits as long: "ESC [" and the rest of a reply may come apart.
  replies.asked({ReplyKind::device_attributes});
  replies.take("\x1b[", keys);
  EXPECT_EQ(replies.hold_ms(), TerminalReplies::reply_gap_ms);
  replies.take("?62;22c", keys);
  EXPECT_EQ(keys, "a");

  // The pause counts from the last byte: the caller woken meanwhile (a
  // resize) waits only for what is left of it.
  replies.take("\x1b[?6", keys);
  t.now += 300;
  EXPECT_EQ(replies.hold_ms(), TerminalReplies::reply_gap_ms - 300);
  t.now += 300;
  EXPECT_EQ(replies.hold_ms(), 0);
}

TEST(TerminalReplies, CountsWhatIsOwedInAnyOrder) {
  std::vector<ReplyKind> seen;
  TerminalReplies replies([&](const ReplyToken& r) { seen.push_back(kind_of(r)); });
  replies.asked({ReplyKind::window_pixels, ReplyKind::cell_pixels, ReplyKind::device_attributes});
  EXPECT_TRUE(replies.owes_sentinel());
  std::string keys;
  // The attributes first, the sizes after them.
  EXPECT_TRUE(replies.take("\x1b[?62;22c", keys));
  EXPECT_FALSE(replies.owes_sentinel());
  EXPECT_TRUE(replies.owes_any());
  EXPECT_FALSE(replies.take("\x1b[6;13;8t", keys));
  EXPECT_TRUE(replies.owes_any());
  replies.take("\x1b[4;650;800t", keys);
  EXPECT_FALSE(replies.owes_any());
  EXPECT_EQ(seen, (std::vector<ReplyKind>{ReplyKind::device_attributes, ReplyKind::cell_pixels,
                                          ReplyKind::window_pixels}));
  EXPECT_EQ(keys, "");
}

// Only a reply to a question asked is handed on, and only a query's
// completion asks for the picture to be drawn again: a terminal or a peer
// that sends replies unasked costs nothing.
TEST(TerminalReplies, RepliesNobodyAskedForAreDroppedWithoutAWord) {
  int handed = 0;
  TerminalReplies replies([&](const ReplyToken&) { ++handed; });
  std::string keys;
  EXPECT_FALSE(replies.take("\x1b[?62c\x1b[4;650;800t\x1b[?62c", keys));
  EXPECT_EQ(handed, 0);
  replies.asked({ReplyKind::window_pixels, ReplyKind::device_attributes});
  EXPECT_TRUE(replies.take("\x1b[4;650;800t\x1b[?62c", keys));
  EXPECT_EQ(handed, 2);
  EXPECT_FALSE(replies.take("\x1b[?62c\x1b[4;650;800t", keys));
  EXPECT_EQ(handed, 2);
  EXPECT_EQ(keys, "");
}

TEST(TerminalReplies, AReplyStillOwedAfterTheAttributesIsHeldAcrossAPause) {
  FakeClock t;
  TerminalReplies replies({}, t.clock());
  replies.asked({ReplyKind::window_pixels, ReplyKind::cell_pixels, ReplyKind::device_attributes});
  std::string keys;
  EXPECT_TRUE(replies.take("\x1b[6;12;8t\x1b[?62;4c\x1b[4;600", keys));
  // Not a reply by its look (no private marker) but one still owed.
  EXPECT_EQ(replies.hold_ms(), TerminalReplies::reply_gap_ms);
  t.now += 300;
  replies.take(";800t", keys);
  EXPECT_EQ(keys, "");
  // Asked again, and the window never answered: long after the
  // attributes it is not coming, and an Escape is a key after the short
  // wait again.
  replies.asked({ReplyKind::window_pixels, ReplyKind::device_attributes});
  replies.take("\x1b[?62;4c\x1b", keys);
  EXPECT_EQ(replies.hold_ms(), TerminalReplies::reply_gap_ms);
  replies.release(keys);
  t.now += TerminalReplies::late_reply_ms;
  replies.take("\x1b", keys);
  EXPECT_EQ(replies.hold_ms(), sequence_wait_ms);
  replies.release(keys);
  EXPECT_EQ(keys, "\x1b\x1b");
}

TEST(TerminalReplies, AStringThatOutlastsItsBoundIsNoReply) {
  FakeClock t;
  TerminalReplies replies({}, t.clock());
  replies.asked({ReplyKind::kitty_graphics});
  std::string keys;
  replies.take("\x1b_Gi=31;", keys);
  for (int i = 0; i < 30; ++i) {
    t.now += 50;
    replies.take(std::string(10, 'a'), keys);
    EXPECT_LE(replies.hold_ms(), TerminalReplies::longest_string_ms - (i + 1) * 50);
  }
  EXPECT_EQ(keys, "");
  // Past its bound in time the string is dropped, and what comes is read
  // afresh.
  t.now += TerminalReplies::longest_string_ms;
  replies.take("q", keys);
  EXPECT_EQ(keys, "q");
  EXPECT_EQ(replies.hold_ms(), -1);
}

TEST(TerminalReplies, KeysTheDisplayReadComeFirst) {
  TerminalReplies replies;
  replies.asked({ReplyKind::device_attributes});
  EXPECT_TRUE(replies.read_by_display("q\x1b[?62;22cw"));
  std::string keys;
  replies.take({}, keys);
  EXPECT_EQ(keys, "qw");
  replies.take("e", keys);
  EXPECT_EQ(keys, "qwe");
}

}  // namespace
}  // namespace kvt
