// The one grammar of a terminal's replies: bytes read from a terminal, fed
// one at a time through a small automaton, come out as key bytes or as
// whole replies. The key filter and the probe's reading of the answers
// both go through it, so that a byte is a key or part of a reply in the
// same way wherever it is read. The replies it knows are rows of one table
// (reply_patterns): a new reply is a new row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvt {

// One whole reply: a control sequence (CSI: an optional private marker,
// parameter bytes, one final byte) or, where asked for, a string (DCS,
// APC or OSC ... ST).
struct ReplyToken {
  enum class Form : std::uint8_t { csi, dcs, apc, osc };
  Form form = Form::csi;
  char marker = 0;          // CSI: '?', '>', '<' or '=' before the parameters; 0 for none
  char final_byte = 0;      // CSI only
  std::string_view params;  // CSI: the bytes between marker and final byte; a string: its body
};

// The kinds of reply a query asks for, so that what is still owed can be
// counted; other is a reply nobody asked for. In the order of the rows of
// reply_patterns.
enum class ReplyKind : std::uint8_t {
  device_attributes,  // CSI ? ... c, the answer that every terminal gives, asked last
  window_pixels,      // CSI 4 ; height ; width t
  cell_pixels,        // CSI 6 ; height ; width t
  graphics_geometry,  // CSI ? 2 ; status ; width ; height S
  kitty_graphics,     // APC G ... ST
  terminal_version,   // DCS > | name and version ST
  other,
};

// How one kind of reply looks. A CSI reply is known by its marker, final
// byte and (where not -1) its first number; a string by its form and the
// bytes it begins with. A string form is read as a reply only once its
// query was sent (ReplyTokenizer::expect): before, "ESC _ G" is Alt+_ and G.
struct ReplyPattern {
  ReplyKind kind = ReplyKind::other;
  ReplyToken::Form form = ReplyToken::Form::csi;
  char marker = 0;
  char final_byte = 0;
  int first_number = -1;
  std::string_view prefix{};
};

using enum ReplyToken::Form;
inline constexpr ReplyPattern reply_patterns[] = {
    {.kind = ReplyKind::device_attributes, .form = csi, .marker = '?', .final_byte = 'c'},
    {.kind = ReplyKind::window_pixels, .form = csi, .final_byte = 't', .first_number = 4},
    {.kind = ReplyKind::cell_pixels, .form = csi, .final_byte = 't', .first_number = 6},
    {.kind = ReplyKind::graphics_geometry, .form = csi, .marker = '?', .final_byte = 'S'},
    {.kind = ReplyKind::kitty_graphics, .form = apc, .prefix = "G"},
    {.kind = ReplyKind::terminal_version, .form = dcs, .prefix = ">|"},
};
inline constexpr std::size_t reply_kinds = std::size(reply_patterns) + 1;  // and other
static_assert(static_cast<std::size_t>(ReplyKind::other) == std::size(reply_patterns));
consteval bool patterns_in_kind_order() {
  for (std::size_t i = 0; i < std::size(reply_patterns); ++i)
    if (static_cast<std::size_t>(reply_patterns[i].kind) != i) return false;
  return true;
}
static_assert(patterns_in_kind_order(), "one row per kind, in ReplyKind's order");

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
  // No reply is longer than its form's bound: one that is, is dropped to
  // its end rather than held without bound, and never read as keys.
  static constexpr std::size_t longest_csi = 64;
  static constexpr std::size_t longest_string = 512;

  ReplyTokenizer() = default;
  // With every_string_form, every string reply of the table is expected
  // from the start (reading answers that were all asked for).
  explicit ReplyTokenizer(bool every_string_form);

  // The query for kind was sent: its string form is a reply from now on.
  void expect(ReplyKind kind);

  void feed(std::string_view bytes, ReplySink& sink);

  // Whether the start of a sequence is held back, waiting for its rest.
  bool holding() const { return state_ != State::ground; }
  // Whether what is held can only be a reply: no key sends it (a private
  // marker, a string asked for), so it never becomes a key.
  bool holding_reply() const;
  // Whether what is held is a string (DCS, APC, OSC) or the rest of one
  // dropped: those have a bound in time as well as in length.
  bool holding_string() const;
  // How many sequences have begun so far: a caller that times what is
  // held tells a new one from one still coming.
  std::uint64_t begun() const { return begun_; }

  // Nothing more came for as long as the caller waits: what is held and
  // could be a key (a lone Escape, Alt with a key) goes to the sink as
  // keys; the start of a reply is dropped.
  void flush(ReplySink& sink);

 private:
  enum class State : std::uint8_t {
    ground,
    escape,          // ESC
    csi,             // ESC [ or 8-bit CSI, then parameters
    string_start,    // ESC P, ESC _ or ESC ], then what may begin an expected string
    string,          // a string reply, up to its BEL or ST
    string_escape,   // ESC inside the string: the first byte of ST
    discard_csi,     // a CSI reply past its bound: dropped up to its final byte
    discard_string,  // a string reply past its bound: dropped up to its end
  };
  void step(unsigned char b, ReplySink& sink);
  void step_string(unsigned char b, ReplySink& sink);
  void give_up(ReplySink& sink);
  void to_ground();
  void complete_csi(unsigned char final_byte, ReplySink& sink);
  void complete_string(ReplySink& sink);  // at its BEL or ST
  bool expects(ReplyToken::Form form) const;

  std::uint32_t expected_ = 0;  // a bit for each kind whose string form is expected
  State state_ = State::ground;
  ReplyToken::Form string_form_ = ReplyToken::Form::csi;
  int utf8_left_ = 0;  // continuation bytes still owed to a UTF-8 character
  std::uint64_t begun_ = 0;
  std::string held_;
};

}  // namespace kvt
