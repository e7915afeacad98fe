// The one grammar of a terminal's replies: bytes read from a terminal, fed
// one at a time through a small automaton, come out as key bytes or as
// whole replies. The key filter and the probe's reading of the answers
// both go through it, so that a byte is a key or part of a reply in the
// same way wherever it is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvt {

// One whole reply: a control sequence (CSI: an optional private marker,
// parameter bytes, one final byte) or, where asked for, an application
// program command (APC ... ST).
struct ReplyToken {
  enum class Form { csi, apc };
  Form form = Form::csi;
  char marker = 0;          // CSI: '?', '>', '<' or '=' before the parameters; 0 for none
  char final_byte = 0;      // CSI only
  std::string_view params;  // CSI: the bytes between marker and final byte; APC: its string
};

// The kinds of reply a query asks for, so that what is still owed can be
// counted; other is a reply nobody asked for.
enum class ReplyKind : std::uint8_t {
  device_attributes,  // CSI ? ... c, the answer that every terminal gives, asked last
  window_pixels,      // CSI 4 ; height ; width t
  cell_pixels,        // CSI 6 ; height ; width t
  graphics_geometry,  // CSI ? 2 ; status ; width ; height S
  kitty_graphics,     // APC G ... ST
  other,
};
inline constexpr std::size_t reply_kinds = 6;

ReplyKind kind_of(const ReplyToken& reply);

// A CSI reply's parameters as whole numbers ("4;480;640" gives 4, 480,
// 640); nothing where one is empty, not a number, or absurdly long.
std::optional<std::vector<int>> reply_numbers(std::string_view params);

// What the automaton hands on: the bytes that are keys, in order, and
// each reply as it completes.
class ReplySink {
 public:
  virtual ~ReplySink() = default;
  virtual void key_bytes(std::string_view bytes) = 0;
  virtual void reply(const ReplyToken& reply) = 0;
};

class ReplyTokenizer {
 public:
  // With apc_replies, "ESC _ G" starts a reply (kitty was asked); without,
  // it is Alt+_ followed by G.
  explicit ReplyTokenizer(bool apc_replies = false) : apc_replies_(apc_replies) {}

  void feed(std::string_view bytes, ReplySink& sink);

  // Whether the start of a sequence is held back, waiting for its rest.
  bool holding() const { return state_ != State::ground; }
  // Whether what is held can only be a reply: no key sends it (a private
  // marker, the kitty string), so it never becomes a key.
  bool holding_reply() const;

  // Nothing more came for as long as the caller waits: what is held and
  // could be a key (a lone Escape, Alt with a key) goes to the sink as
  // keys; the start of a reply is dropped.
  void flush(ReplySink& sink);

 private:
  enum class State : std::uint8_t {
    ground,
    escape,      // ESC
    csi,         // ESC [ or 8-bit CSI, then parameters
    apc_start,   // ESC _
    apc,         // ESC _ G ...
    apc_escape,  // ESC inside the string: the first byte of ST
    discard,     // a reply past its bound: dropped up to its end
  };
  void step(unsigned char b, ReplySink& sink);
  void give_up(ReplySink& sink);
  void complete_csi(unsigned char final_byte, ReplySink& sink);
  void complete_apc(ReplySink& sink);  // at its BEL or ST

  bool apc_replies_;
  State state_ = State::ground;
  bool discarding_apc_ = false;  // in discard: the string's end, else a final byte
  int utf8_left_ = 0;            // continuation bytes still owed to a UTF-8 character
  std::string held_;
};

}  // namespace kvt
