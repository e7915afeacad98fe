#include "input/terminal_replies.h"

namespace kvt {
namespace {

constexpr unsigned char esc = 0x1B;
constexpr unsigned char csi_8bit = 0x9B;

// No reply is longer; a "reply" that is, is something else.
constexpr std::size_t longest_csi = 64;
constexpr std::size_t longest_apc = 512;

bool starts_reply(unsigned char b) { return b == esc || b == csi_8bit; }

}  // namespace

TerminalReplies::Match TerminalReplies::match(std::string_view s) const {
  std::size_t i;
  if (static_cast<unsigned char>(s[0]) == csi_8bit) {
    i = 1;
  } else if (s.size() == 1) {
    return Match::prefix;
  } else if (s[1] == '[') {
    i = 2;
  } else if (s[1] == '_' && kitty_asked_) {
    // APC G ... up to ST (ESC \) or BEL.
    if (s.size() == 2) return Match::prefix;
    if (s[2] != 'G' || s.size() > longest_apc) return Match::other;
    for (std::size_t j = 3; j < s.size(); ++j) {
      if (s[j] == '\a') return j + 1 == s.size() ? Match::reply : Match::other;
      if (static_cast<unsigned char>(s[j]) == esc) {
        if (j + 1 == s.size()) return Match::prefix;
        return s[j + 1] == '\\' && j + 2 == s.size() ? Match::reply : Match::other;
      }
    }
    return Match::prefix;
  } else {
    return Match::other;
  }
  // CSI: an optional '?', digits and semicolons, one final byte.
  const bool private_marker = i < s.size() && s[i] == '?';
  if (private_marker) ++i;
  if (s.size() > longest_csi) return Match::other;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if ((c >= '0' && c <= '9') || c == ';') continue;
    if (i + 1 != s.size()) return Match::other;
    const bool ours = private_marker ? c == 'c' || c == 'S' : c == 't';
    return ours ? Match::reply : Match::other;
  }
  return Match::prefix;
}

void TerminalReplies::take(std::string_view bytes, std::string& keys) {
  for (char ch : bytes) {
    if (held_.empty()) {
      if (starts_reply(static_cast<unsigned char>(ch)))
        held_ = ch;
      else
        keys += ch;
      continue;
    }
    held_ += ch;
    switch (match(held_)) {
      case Match::prefix:
        break;
      case Match::reply:
        held_.clear();
        break;
      case Match::other:
        // Not a reply: a key's bytes, all but the last, which may itself
        // begin a reply.
        held_.pop_back();
        keys += held_;
        held_.clear();
        take(std::string_view(&ch, 1), keys);
        break;
    }
  }
}

void TerminalReplies::release(std::string& keys) {
  keys += held_;
  held_.clear();
}

}  // namespace kvt
