// The replies a terminal sends to the viewer's query, picked out of the
// key bytes: a terminal that answers after the viewer stopped waiting
// must not end the picture as if a key had been pressed.
#pragma once

#include <string>
#include <string_view>

#include "display/display.h"

namespace kvt {

// Drops whole replies of the kinds the query asks for: device attributes
// (CSI ? ... c), window and cell sizes (CSI ... t), the sixel geometry
// (CSI ? ... S) and, where kitty was asked, its graphics answer
// (APC G ... ST). No key sends any of these; every other byte, a key's
// escape sequence too, passes as it came.
class TerminalReplies final : public KeyFilter {
 public:
  explicit TerminalReplies(bool kitty_asked = false) : kitty_asked_(kitty_asked) {}

  void take(std::string_view bytes, std::string& keys) override;
  bool holding() const override { return !held_.empty(); }
  void release(std::string& keys) override;

 private:
  enum class Match { prefix, reply, other };
  Match match(std::string_view s) const;

  bool kitty_asked_;
  std::string held_;  // the start of what may be a reply
};

}  // namespace kvt
