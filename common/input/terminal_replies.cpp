#include "input/terminal_replies.h"

namespace kvt {

void TerminalReplies::asked(std::span<const ReplyKind> kinds) {
  for (ReplyKind k : kinds) ++owed(k);
}

bool TerminalReplies::owes_any() const {
  for (int n : owed_)
    if (n > 0) return true;
  return false;
}

void TerminalReplies::key_bytes(std::string_view bytes) {
  if (keys_ != nullptr) keys_->append(bytes);
}

void TerminalReplies::reply(const ReplyToken& reply) {
  const ReplyKind k = kind_of(reply);
  if (k != ReplyKind::other && owed(k) > 0) --owed(k);
  if (k == ReplyKind::device_attributes) answered_ = true;
  if (on_reply_) on_reply_(reply);
}

bool TerminalReplies::take(std::string_view bytes, std::string& keys) {
  keys += kept_;
  kept_.clear();
  keys_ = &keys;
  answered_ = false;
  tokens_.feed(bytes, *this);
  keys_ = nullptr;
  return answered_;
}

bool TerminalReplies::read_by_display(std::string_view bytes) {
  keys_ = &kept_;
  answered_ = false;
  tokens_.feed(bytes, *this);
  keys_ = nullptr;
  return answered_;
}

int TerminalReplies::hold_ms() const {
  if (!tokens_.holding()) return -1;
  // A reply begun is waited for across a slow link's pauses; so is an
  // escape that may begin one while answers are owed. Otherwise a lone
  // Escape is the key.
  return tokens_.holding_reply() || owes_sentinel() ? reply_gap_ms : sequence_wait_ms;
}

void TerminalReplies::release(std::string& keys) {
  keys += kept_;
  kept_.clear();
  keys_ = &keys;
  tokens_.flush(*this);
  keys_ = nullptr;
}

}  // namespace kvt
