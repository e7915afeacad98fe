#include "input/terminal_replies.h"

#include <algorithm>
#include <chrono>

namespace kvt {

TerminalReplies::TerminalReplies(std::function<void(const ReplyToken&)> on_reply,
                                 std::function<std::int64_t()> now_ms)
    : on_reply_(std::move(on_reply)), now_ms_(std::move(now_ms)) {
  if (!now_ms_)
    now_ms_ = [] {
      return std::chrono::duration_cast<std::chrono::milliseconds>(
                 std::chrono::steady_clock::now().time_since_epoch())
          .count();
    };
}

void TerminalReplies::asked(std::span<const ReplyKind> kinds) {
  for (ReplyKind k : kinds) {
    ++owed(k);
    tokens_.expect(k);
  }
}

bool TerminalReplies::late_replies_expired() const {
  return !owes_sentinel() && now_ms_() - sentinel_at_ >= late_reply_ms;
}

bool TerminalReplies::owes_any() const {
  if (owes_sentinel()) return true;
  if (late_replies_expired()) return false;
  return std::any_of(owed_.begin(), owed_.end(), [](int n) { return n > 0; });
}

void TerminalReplies::key_bytes(std::string_view bytes) {
  if (keys_ != nullptr) keys_->append(bytes);
}

void TerminalReplies::reply(const ReplyToken& reply) {
  const ReplyKind k = kind_of(reply);
  // A reply nobody asked for (or asked and no longer waited for) is dropped.
  if (k == ReplyKind::other || owed(k) == 0) return;
  --owed(k);
  if (k == ReplyKind::device_attributes) {
    answered_ = true;
    sentinel_at_ = now_ms_();
  }
  if (on_reply_) on_reply_(reply);
}

bool TerminalReplies::feed(std::string_view bytes, std::string* keys) {
  keys_ = keys;
  answered_ = false;
  const std::int64_t now = now_ms_();
  // What was asked before attributes that came long ago is not coming.
  if (late_replies_expired()) owed_ = {};
  if (tokens_.holding_string() && now - held_since_ > longest_string_ms) tokens_.flush(*this);
  tokens_.feed(bytes, *this);
  if (!bytes.empty()) last_fed_ = now;
  if (tokens_.begun() != begun_seen_) {
    begun_seen_ = tokens_.begun();
    held_since_ = now;
  }
  keys_ = nullptr;
  return answered_;
}

bool TerminalReplies::take(std::string_view bytes, std::string& keys) {
  keys += kept_;
  kept_.clear();
  return feed(bytes, &keys);
}

bool TerminalReplies::read_by_display(std::string_view bytes) { return feed(bytes, &kept_); }

int TerminalReplies::hold_ms() const {
  if (!tokens_.holding()) return -1;
  // A reply begun is waited for across a slow link's pauses; so is an
  // escape that may begin one while answers are owed. Otherwise a lone
  // Escape is the key.
  // The pause counts from the last byte, whatever woke the caller since.
  const std::int64_t now = now_ms_();
  const int gap = tokens_.holding_reply() || owes_any() ? reply_gap_ms : sequence_wait_ms;
  std::int64_t left = gap - (now - last_fed_);
  if (tokens_.holding_string()) left = std::min(left, longest_string_ms - (now - held_since_));
  return static_cast<int>(std::clamp<std::int64_t>(left, 0, gap));
}

void TerminalReplies::release(std::string& keys) {
  keys += kept_;
  kept_.clear();
  keys_ = &keys;
  tokens_.flush(*this);
  keys_ = nullptr;
}

}  // namespace kvt
