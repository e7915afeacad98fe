// The replies a terminal sends to the display's queries, picked out of the
// key bytes through the one reply grammar (reply_tokenizer): a terminal
// that answers after the display stopped waiting must not end the picture
// as if a key had been pressed, nor leave its answer for the shell; and a
// reply that answers nothing asked costs nothing.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "input/key_decoder.h"
#include "input/key_filter.h"
#include "input/reply_tokenizer.h"

namespace kvt {

// Counts the replies asked for and still owed; hands every reply that was
// owed to the one who asked (on_reply), drops the others, and hands every
// key byte on as it came.
class TerminalReplies final : public KeyFilter, private ReplySink {
 public:
  // The longest pause inside one reply that is still waited for: a slow
  // link splits replies, and a reply begun never becomes a key.
  static constexpr int reply_gap_ms = 500;
  // A string reply (DCS, APC, OSC) still coming after this long is no
  // reply: it is dropped, and what follows is read afresh, so that a
  // string that never ends cannot make the key wait deaf.
  static constexpr int longest_string_ms = 2000;
  // Replies asked before the device attributes but not come with them are
  // still waited for this long after them (a terminal that answers out of
  // order); after that they are not coming (a query the terminal ignores).
  static constexpr int late_reply_ms = 1000;

  // now_ms is the clock, in milliseconds (the steady clock where empty).
  explicit TerminalReplies(std::function<void(const ReplyToken&)> on_reply = {},
                           std::function<std::int64_t()> now_ms = {});

  // A query was sent that asks for these replies, device attributes last.
  void asked(std::span<const ReplyKind> kinds);
  void asked(std::initializer_list<ReplyKind> kinds) { asked({kinds.begin(), kinds.size()}); }

  // True where the replies taken complete a query asked (its device
  // attributes came): only then may the picture change.
  bool take(std::string_view bytes, std::string& keys) override;
  // What is held is waited for from its last byte: a pause of
  // reply_gap_ms ends a reply begun (and one owed), of sequence_wait_ms a
  // key's sequence.
  int hold_ms() const override;
  void release(std::string& keys) override;

  // Whether the device attributes of a query sent are still owed: the
  // terminal has not answered all of it yet.
  bool owes_sentinel() const { return owed(ReplyKind::device_attributes) > 0; }
  // Whether any reply asked for is still owed (one that the terminal
  // answers out of order, within late_reply_ms of the attributes).
  bool owes_any() const;
  // Bytes the display read itself while it waited for answers: the keys
  // among them are kept for the key wait. True where a query's device
  // attributes came among them.
  bool read_by_display(std::string_view bytes);
  // The query was never sent whole: nothing of it is owed.
  void forget_owed() { owed_ = {}; }

 private:
  void key_bytes(std::string_view bytes) override;
  void reply(const ReplyToken& reply) override;
  bool feed(std::string_view bytes, std::string* keys);
  int& owed(ReplyKind k) { return owed_[static_cast<std::size_t>(k)]; }
  int owed(ReplyKind k) const { return owed_[static_cast<std::size_t>(k)]; }
  bool late_replies_expired() const;

  ReplyTokenizer tokens_;
  std::function<void(const ReplyToken&)> on_reply_;
  std::function<std::int64_t()> now_ms_;
  std::array<int, reply_kinds> owed_{};
  std::string* keys_ = nullptr;   // where key bytes go during take()
  std::string kept_;              // keys read meanwhile by the display
  bool answered_ = false;         // a query's device attributes came during take()
  std::int64_t sentinel_at_ = 0;  // when the last device attributes owed came
  std::uint64_t begun_seen_ = 0;  // the tokenizer's count when held_since_ was set
  std::int64_t held_since_ = 0;   // when what the tokenizer holds began
  std::int64_t last_fed_ = 0;     // when the last bytes came
};

}  // namespace kvt
