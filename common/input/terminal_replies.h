// The replies a terminal sends to the display's queries, picked out of the
// key bytes through the one reply grammar (reply_tokenizer): a terminal
// that answers after the display stopped waiting must not end the picture
// as if a key had been pressed, nor leave its answer for the shell.
#pragma once

#include <array>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "input/key_decoder.h"
#include "input/key_filter.h"
#include "input/reply_tokenizer.h"

namespace kvt {

// Counts the replies asked for and still owed; hands every reply to the
// one who asked (on_reply) and every key byte on as it came.
class TerminalReplies final : public KeyFilter, private ReplySink {
 public:
  // The longest pause inside one reply that is still waited for: a slow
  // link splits replies, and a reply begun never becomes a key.
  static constexpr int reply_gap_ms = 500;

  explicit TerminalReplies(bool kitty_asked = false,
                           std::function<void(const ReplyToken&)> on_reply = {})
      : tokens_(kitty_asked), on_reply_(std::move(on_reply)) {}

  // A query was sent that asks for these replies, device attributes last.
  void asked(std::span<const ReplyKind> kinds);
  void asked(std::initializer_list<ReplyKind> kinds) { asked({kinds.begin(), kinds.size()}); }

  bool take(std::string_view bytes, std::string& keys) override;
  int hold_ms() const override;
  void release(std::string& keys) override;

  // Whether the device attributes of a query sent are still owed: the
  // terminal has not answered all of it yet.
  bool owes_sentinel() const { return owed(ReplyKind::device_attributes) > 0; }
  // Whether any reply asked for is still owed (one that the terminal
  // answers out of order, or never, as it does for queries it ignores).
  bool owes_any() const;
  // Bytes the display read itself while it waited for answers: the keys
  // among them are kept for the key wait. True where device attributes
  // came among them.
  bool read_by_display(std::string_view bytes);

 private:
  void key_bytes(std::string_view bytes) override;
  void reply(const ReplyToken& reply) override;
  int& owed(ReplyKind k) { return owed_[static_cast<std::size_t>(k)]; }
  int owed(ReplyKind k) const { return owed_[static_cast<std::size_t>(k)]; }

  ReplyTokenizer tokens_;
  std::function<void(const ReplyToken&)> on_reply_;
  std::array<int, reply_kinds> owed_{};
  std::string* keys_ = nullptr;  // where key bytes go during take()
  std::string kept_;             // keys read meanwhile by the display
  bool answered_ = false;        // a query's device attributes came during take()
};

}  // namespace kvt
