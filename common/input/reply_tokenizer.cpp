#include "input/reply_tokenizer.h"

namespace kvt {
namespace {

constexpr unsigned char esc = 0x1B;
constexpr unsigned char bel = 0x07;
constexpr unsigned char csi_8bit = 0x9B;

// No reply is longer; one that is, is dropped to its end rather than
// held without bound.
constexpr std::size_t longest_csi = 64;
constexpr std::size_t longest_apc = 512;

bool is_marker(char c) { return c >= '<' && c <= '?'; }

// How many continuation bytes a UTF-8 lead byte announces.
int continuation_bytes(unsigned char b) {
  if (b >= 0xF0 && b <= 0xF7) return 3;
  if (b >= 0xE0) return b <= 0xEF ? 2 : 0;
  if (b >= 0xC2) return 1;
  return 0;
}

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
  if (reply.form == ReplyToken::Form::apc)
    return !reply.params.empty() && reply.params[0] == 'G' ? ReplyKind::kitty_graphics
                                                           : ReplyKind::other;
  if (reply.marker == '?' && reply.final_byte == 'c') return ReplyKind::device_attributes;
  if (reply.marker == '?' && reply.final_byte == 'S') return ReplyKind::graphics_geometry;
  if (reply.marker == 0 && reply.final_byte == 't') {
    const std::optional<std::vector<int>> n = reply_numbers(reply.params);
    const int what = n ? n->front() : -1;
    if (what == 4) return ReplyKind::window_pixels;
    if (what == 6) return ReplyKind::cell_pixels;
  }
  return ReplyKind::other;
}

bool ReplyTokenizer::holding_reply() const {
  switch (state_) {
    case State::csi: {
      const std::size_t intro = static_cast<unsigned char>(held_[0]) == csi_8bit ? 1 : 2;
      return held_.size() > intro && is_marker(held_[intro]);
    }
    case State::apc:
    case State::apc_escape:
    case State::discard:
      return true;
    default:
      return false;
  }
}

void ReplyTokenizer::feed(std::string_view bytes, ReplySink& sink) {
  for (char c : bytes) step(static_cast<unsigned char>(c), sink);
}

void ReplyTokenizer::flush(ReplySink& sink) {
  if (state_ != State::ground) give_up(sink);
}

// What is held is no reply after all: the bytes of a key, unless only a
// reply could have begun so, when they are dropped.
void ReplyTokenizer::give_up(ReplySink& sink) {
  if (!holding_reply() && !held_.empty()) sink.key_bytes(held_);
  held_.clear();
  state_ = State::ground;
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
  // A sequence with a private marker or a window report comes only from
  // a terminal; every other one (arrows, function keys) is a key.
  if (t.marker != 0 || t.final_byte == 't') {
    sink.reply(t);
  } else {
    held_ += static_cast<char>(final_byte);
    sink.key_bytes(held_);
  }
  held_.clear();
  state_ = State::ground;
}

void ReplyTokenizer::complete_apc(ReplySink& sink) {
  ReplyToken t;
  t.form = ReplyToken::Form::apc;
  t.params = std::string_view(held_).substr(2);  // after ESC _
  sink.reply(t);
  held_.clear();
  state_ = State::ground;
}

void ReplyTokenizer::step(unsigned char b, ReplySink& sink) {
  const char ch = static_cast<char>(b);
  switch (state_) {
    case State::ground:
      if (b == esc || (b == csi_8bit && utf8_left_ == 0)) {
        held_.assign(1, ch);
        state_ = b == esc ? State::escape : State::csi;
        utf8_left_ = 0;
        return;
      }
      // 0x9B inside a UTF-8 character is its continuation, no CSI.
      if (utf8_left_ > 0 && (b & 0xC0) == 0x80)
        --utf8_left_;
      else
        utf8_left_ = continuation_bytes(b);
      sink.key_bytes(std::string_view(&ch, 1));
      return;
    case State::escape:
      if (b == '[') {
        held_ += ch;
        state_ = State::csi;
      } else if (b == '_' && apc_replies_) {
        held_ += ch;
        state_ = State::apc_start;
      } else if (b == esc) {
        // Escape, then the start of something new.
        sink.key_bytes(held_);
        held_.assign(1, ch);
      } else {
        // Alt with a key, or SS3: the key decoder's to read.
        held_ += ch;
        sink.key_bytes(held_);
        held_.clear();
        state_ = State::ground;
      }
      return;
    case State::csi:
      if (b >= 0x40 && b <= 0x7E) {
        complete_csi(b, sink);
      } else if (b >= 0x20 && b <= 0x3F) {
        held_ += ch;
        if (held_.size() > longest_csi) {
          if (holding_reply()) {
            held_.clear();
            discarding_apc_ = false;
            state_ = State::discard;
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
    case State::apc_start:
      if (b == 'G') {
        held_ += ch;
        state_ = State::apc;
      } else {
        give_up(sink);
        step(b, sink);
      }
      return;
    case State::apc:
      if (b == bel) {
        complete_apc(sink);
      } else if (b == esc) {
        state_ = State::apc_escape;
      } else {
        held_ += ch;
        if (held_.size() > longest_apc) {
          held_.clear();
          discarding_apc_ = true;
          state_ = State::discard;
        }
      }
      return;
    case State::apc_escape:
      if (b == '\\') {
        complete_apc(sink);
      } else {
        // The string ended malformed; the escape starts something new.
        held_.clear();
        state_ = State::ground;
        step(esc, sink);
        step(b, sink);
      }
      return;
    case State::discard:
      if (discarding_apc_) {
        // Up to BEL or ST; held_ marks an escape just seen.
        if (b == bel || (b == '\\' && !held_.empty())) state_ = State::ground;
        held_.assign(b == esc ? 1 : 0, ch);
        if (state_ == State::ground) held_.clear();
      } else if (b >= 0x40 && b <= 0x7E) {
        state_ = State::ground;
      } else if (b < 0x20 || b > 0x7E) {
        state_ = State::ground;
        step(b, sink);
      }
      return;
  }
}

}  // namespace kvt
