#include "input/reply_tokenizer.h"

#include <algorithm>

namespace kvt {
namespace {

constexpr unsigned char esc = 0x1B;
constexpr unsigned char bel = 0x07;
constexpr unsigned char can = 0x18;
constexpr unsigned char sub = 0x1A;
constexpr unsigned char del = 0x7F;
constexpr unsigned char csi_8bit = 0x9B;

bool is_marker(char c) { return c >= '<' && c <= '?'; }

// The byte after ESC that begins each string form.
struct StringIntro {
  char intro;
  ReplyToken::Form form;
};
constexpr StringIntro string_intros[] = {
    {'P', ReplyToken::Form::dcs},
    {'_', ReplyToken::Form::apc},
    {']', ReplyToken::Form::osc},
};

// A byte no string reply holds: a control other than its ends. It breaks
// the string off and counts as what it is (Enter, Tab, a Ctrl key).
bool breaks_string(unsigned char b) { return (b < 0x20 && b != esc && b != bel) || b == del; }

// How many continuation bytes a UTF-8 lead byte announces.
int continuation_bytes(unsigned char b) {
  if (b >= 0xF0 && b <= 0xF7) return 3;
  if (b >= 0xE0) return b <= 0xEF ? 2 : 0;
  if (b >= 0xC2) return 1;
  return 0;
}

std::uint32_t bit(ReplyKind k) { return std::uint32_t{1} << static_cast<unsigned>(k); }

}  // namespace

std::optional<std::vector<int>> reply_numbers(std::string_view params) {
  std::vector<int> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = params.find(';', start);
    const std::string_view field =
        params.substr(start, end == std::string_view::npos ? params.npos : end - start);
    if (field.empty() || field.size() > 6) return std::nullopt;
    int v = 0;
    for (char c : field) {
      if (c < '0' || c > '9') return std::nullopt;
      v = v * 10 + (c - '0');
    }
    out.push_back(v);
    if (end == std::string_view::npos) return out;
    start = end + 1;
  }
}

ReplyKind kind_of(const ReplyToken& reply) {
  for (const ReplyPattern& p : reply_patterns) {
    if (p.form != reply.form) continue;
    if (p.form != ReplyToken::Form::csi) {
      if (reply.params.starts_with(p.prefix)) return p.kind;
      continue;
    }
    if (p.marker != reply.marker || p.final_byte != reply.final_byte) continue;
    if (p.first_number < 0) return p.kind;
    const std::optional<std::vector<int>> n = reply_numbers(reply.params);
    if (n && n->front() == p.first_number) return p.kind;
  }
  return ReplyKind::other;
}

ReplyTokenizer::ReplyTokenizer(bool every_string_form) {
  if (every_string_form)
    for (const ReplyPattern& p : reply_patterns) expect(p.kind);
}

void ReplyTokenizer::expect(ReplyKind kind) { expected_ |= bit(kind); }

bool ReplyTokenizer::expects(ReplyToken::Form form) const {
  return std::any_of(
      std::begin(reply_patterns), std::end(reply_patterns),
      [&](const ReplyPattern& p) { return p.form == form && (expected_ & bit(p.kind)) != 0; });
}

bool ReplyTokenizer::holding_reply() const {
  switch (state_) {
    case State::csi: {
      const std::size_t intro = static_cast<unsigned char>(held_[0]) == csi_8bit ? 1 : 2;
      return held_.size() > intro && is_marker(held_[intro]);
    }
    case State::string:
    case State::string_escape:
    case State::discard_csi:
    case State::discard_string:
      return true;
    default:
      return false;
  }
}

bool ReplyTokenizer::holding_string() const {
  return state_ == State::string || state_ == State::string_escape ||
         state_ == State::discard_string;
}

void ReplyTokenizer::feed(std::string_view bytes, ReplySink& sink) {
  for (char c : bytes) step(static_cast<unsigned char>(c), sink);
}

void ReplyTokenizer::flush(ReplySink& sink) {
  if (state_ != State::ground) give_up(sink);
}

void ReplyTokenizer::to_ground() {
  held_.clear();
  state_ = State::ground;
}

// What is held is no reply after all: the bytes of a key, unless only a
// reply could have begun so, when they are dropped.
void ReplyTokenizer::give_up(ReplySink& sink) {
  if (!holding_reply() && !held_.empty()) sink.key_bytes(held_);
  to_ground();
}

void ReplyTokenizer::complete_csi(unsigned char final_byte, ReplySink& sink) {
  const std::size_t intro = static_cast<unsigned char>(held_[0]) == csi_8bit ? 1 : 2;
  ReplyToken t;
  t.form = ReplyToken::Form::csi;
  std::string_view params = std::string_view(held_).substr(intro);
  if (!params.empty() && is_marker(params[0])) {
    t.marker = params[0];
    params.remove_prefix(1);
  }
  t.final_byte = static_cast<char>(final_byte);
  t.params = params;
  // A sequence with a private marker, or with a final byte that only a
  // reply of the table ends with, comes only from a terminal; every other
  // one (arrows, function keys) is a key.
  const bool reply_only =
      t.marker != 0 ||
      std::any_of(std::begin(reply_patterns), std::end(reply_patterns), [&](const ReplyPattern& p) {
        return p.form == ReplyToken::Form::csi && p.marker == 0 && p.final_byte == t.final_byte;
      });
  if (reply_only) {
    sink.reply(t);
  } else {
    held_ += static_cast<char>(final_byte);
    sink.key_bytes(held_);
  }
  to_ground();
}

void ReplyTokenizer::complete_string(ReplySink& sink) {
  ReplyToken t;
  t.form = string_form_;
  t.params = std::string_view(held_).substr(2);  // after ESC and the introducer
  sink.reply(t);
  to_ground();
}

void ReplyTokenizer::step(unsigned char b, ReplySink& sink) {
  const char ch = static_cast<char>(b);
  switch (state_) {
    case State::ground:
      if (b == esc || (b == csi_8bit && utf8_left_ == 0)) {
        held_.assign(1, ch);
        state_ = b == esc ? State::escape : State::csi;
        utf8_left_ = 0;
        ++begun_;
        return;
      }
      // 0x9B inside a UTF-8 character is its continuation, no CSI.
      if (utf8_left_ > 0 && (b & 0xC0) == 0x80)
        --utf8_left_;
      else
        utf8_left_ = continuation_bytes(b);
      sink.key_bytes(std::string_view(&ch, 1));
      return;
    case State::escape: {
      const auto* intro = std::find_if(std::begin(string_intros), std::end(string_intros),
                                       [&](const StringIntro& s) { return s.intro == ch; });
      if (b == '[') {
        held_ += ch;
        state_ = State::csi;
      } else if (intro != std::end(string_intros) && expects(intro->form)) {
        held_ += ch;
        string_form_ = intro->form;
        state_ = State::string_start;
      } else if (b == esc) {
        // Escape, then the start of something new.
        sink.key_bytes(held_);
        held_.assign(1, ch);
        ++begun_;
      } else {
        // Alt with a key, or SS3: the key decoder's to read.
        held_ += ch;
        sink.key_bytes(held_);
        to_ground();
      }
      return;
    }
    case State::csi:
      if (b >= 0x40 && b <= 0x7E) {
        complete_csi(b, sink);
      } else if (b >= 0x20 && b <= 0x3F) {
        held_ += ch;
        if (held_.size() > longest_csi) {
          if (holding_reply()) {
            held_.clear();
            state_ = State::discard_csi;
          } else {
            give_up(sink);
          }
        }
      } else {
        // Broken off: what came so far is given up, the byte looked at afresh.
        give_up(sink);
        step(b, sink);
      }
      return;
    case State::discard_csi:
      if (b >= 0x40 && b <= 0x7E) {
        to_ground();
      } else if (b < 0x20 || b > 0x7E) {
        to_ground();
        step(b, sink);
      }
      return;
    default:
      step_string(b, sink);
      return;
  }
}

void ReplyTokenizer::step_string(unsigned char b, ReplySink& sink) {
  const char ch = static_cast<char>(b);
  switch (state_) {
    case State::string_start: {
      // The string's first bytes decide: those of an expected reply make
      // it one; any other, Alt with a key and what follows.
      held_ += ch;
      const std::string_view body = std::string_view(held_).substr(2);
      bool begins = false;
      for (const ReplyPattern& p : reply_patterns) {
        if (p.form != string_form_ || (expected_ & bit(p.kind)) == 0) continue;
        if (body.starts_with(p.prefix)) {
          state_ = State::string;
          return;
        }
        begins = begins || p.prefix.starts_with(body);
      }
      if (!begins) {
        held_.pop_back();
        give_up(sink);
        step(b, sink);
      }
      return;
    }
    case State::string:
      if (b == bel) {
        complete_string(sink);
      } else if (b == esc) {
        state_ = State::string_escape;
      } else if (b == can || b == sub) {
        to_ground();  // cancelled
      } else if (breaks_string(b)) {
        to_ground();
        step(b, sink);
      } else {
        held_ += ch;
        if (held_.size() > longest_string) {
          held_.clear();
          state_ = State::discard_string;
        }
      }
      return;
    case State::string_escape:
      if (b == '\\') {
        complete_string(sink);
      } else {
        // The string ended malformed; the escape starts something new.
        to_ground();
        step(esc, sink);
        step(b, sink);
      }
      return;
    case State::discard_string:
      // Up to BEL or ST; held_ marks an escape just seen.
      if (!held_.empty()) {
        to_ground();
        if (b != '\\') {
          step(esc, sink);
          step(b, sink);
        }
      } else if (b == esc) {
        held_.assign(1, ch);
      } else if (b == bel || b == can || b == sub) {
        to_ground();
      } else if (breaks_string(b)) {
        to_ground();
        step(b, sink);
      }
      return;
    default:
      return;
  }
}

}  // namespace kvt
