/*
 * Feeds scripted terminal bytes to KeyDecoder and compares the scan codes that come out with
 * expected lists. The table test goes through ScriptedBytes, which can also script a pause, and
 * scan_codes drains the decoder into a vector. The last test sends a similar mix through a pipe
 * into RealMachine::read_key, where no pause can be scripted because all the bytes are written
 * before the first read.
 */
#include "input/key_decoder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <vector>

#include "real_machine/real_machine.h"

namespace kvt {
namespace {

// Bytes as a terminal would deliver them; a pause stands where the
// short wait for the rest of a sequence runs out.
constexpr int pause = -2;

class ScriptedBytes final : public ByteSource {
 public:
  explicit ScriptedBytes(std::vector<int> script) : script_(std::move(script)) {}
  int next_byte() override {
    while (pos_ < script_.size() && script_[pos_] == pause) ++pos_;  // a long wait passes pauses
    return pos_ < script_.size() ? script_[pos_++] : end;
  }
  // A pause is used up by the one short wait it ends. With {0x1B, pause, 'A'}, a short wait after
  // 0x1B gets timeout, and the next read of either kind gets 'A'.
  int next_byte_soon() override {
    if (pos_ < script_.size() && script_[pos_] == pause) {
      ++pos_;
      return timeout;
    }
    return pos_ < script_.size() ? script_[pos_++] : end;
  }

 private:
  // Held as int so that pause, -2, cannot be mistaken for a byte from 0 to 255.
  std::vector<int> script_;
  std::size_t pos_ = 0;
};

std::vector<std::uint8_t> scan_codes(std::vector<int> script) {
  ScriptedBytes bytes(std::move(script));
  KeyDecoder decoder;
  std::vector<std::uint8_t> codes;
  while (auto key = decoder.next(bytes)) codes.push_back(key->scan_code);
  // The end stays the end.
  EXPECT_FALSE(decoder.next(bytes).has_value());
  return codes;
}

TEST(KeyDecoder, ByteSequencesToScanCodes) {
  using V = std::vector<int>;
  using S = std::vector<std::uint8_t>;
  const std::uint8_t up = scan::up, down = scan::down, left = scan::left, right = scan::right,
                     enter = scan::enter, esc = scan::escape, other = scan::other;
  struct Case {
    const char* what;
    V bytes;
    S codes;
  };
  // Where a sequence breaks off, the byte that broke it must still count: 0x1B, '[', '\r' gives
  // other and then enter, not one key. In the UTF-8 row, six bytes make three keys: a two-byte
  // character, a three-byte one and CR.
  const Case cases[] = {
      {"CSI arrows",
       {0x1B, '[', 'A', 0x1B, '[', 'B', 0x1B, '[', 'C', 0x1B, '[', 'D'},
       {up, down, right, left}},
      {"SS3 arrows",
       {0x1B, 'O', 'A', 0x1B, 'O', 'B', 0x1B, 'O', 'C', 0x1B, 'O', 'D'},
       {up, down, right, left}},
      {"CR and LF", {'\r', '\n'}, {enter, enter}},
      {"letters and Ctrl keys", {'a', 'Z', '8', 0x03, 0x7F}, {other, other, other, other, other}},
      {"lone Escape then a key", {0x1B, pause, 'A'}, {esc, other}},
      {"Escape at end of input", {0x1B}, {esc}},
      {"Alt+A is one key", {0x1B, 'a', '\r'}, {other, enter}},
      {"CSI with parameters is not an arrow",
       {0x1B, '[', '1', ';', '5', 'A', '\r'},
       {other, enter}},
      {"Delete key", {0x1B, '[', '3', '~'}, {other}},
      {"function key F1", {0x1B, 'O', 'P'}, {other}},
      {"broken sequence gives the next key back", {0x1B, '[', '\r'}, {other, enter}},
      {"sequence cut by a pause", {0x1B, '[', pause, 'A'}, {other, other}},
      {"UTF-8 character is one key", {0xC3, 0xA9, 0xE2, 0x82, 0xAC, '\r'}, {other, other, enter}},
      {"bad UTF-8 gives the next key back", {0xC3, '\r'}, {other, enter}},
      {"nothing at all", {}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(scan_codes(c.bytes), c.codes) << c.what;
}

// The real machine reads keys from any descriptor; a pipe scripts them.
TEST(KeyDecoder, PipeIntoRealMachine) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const char script[] = "\x1b[Ax\x1bOD\r\x1b";
  // The size less one leaves out the literal's closing NUL, which would otherwise arrive as one
  // more key.
  ASSERT_EQ(write(fds[1], script, sizeof script - 1), static_cast<ssize_t>(sizeof script - 1));
  // With no writer left, the pipe reports its end after the last byte, so the closing lone Escape
  // is settled and the loop below can stop.
  close(fds[1]);
  char arg0[] = "kvtgen";
  char* argv[] = {arg0, nullptr};
  // A duplicate of standard output, so that closing it at the end leaves the test's own output
  // open.
  int devnull = dup(1);
  {
    RealMachine m(1, argv, nullptr, fds[0], devnull, devnull);
    std::vector<std::uint8_t> codes;
    while (auto k = m.read_key()) codes.push_back(k->scan_code);
    EXPECT_EQ(codes, (std::vector<std::uint8_t>{scan::up, scan::other, scan::left, scan::enter,
                                                scan::escape}));
    EXPECT_FALSE(m.read_key().has_value());
  }
  close(fds[0]);
  close(devnull);
}

}  // namespace
}  // namespace kvt
