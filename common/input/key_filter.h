// Bytes on the key's descriptor that are no key: a terminal's replies to
// what the display asked it, which may come after the display stopped
// waiting for them.
#pragma once

#include <string>
#include <string_view>

namespace kvt {

class KeyFilter {
 public:
  virtual ~KeyFilter() = default;
  // Appends to keys the bytes read that are keys, dropping whole replies,
  // and first any keys the display read itself meanwhile (bytes may be
  // empty to fetch just those). Bytes that may begin a reply are held back
  // for the next call. True where the replies taken bring new answers, for
  // which the picture is drawn again.
  virtual bool take(std::string_view bytes, std::string& keys) = 0;
  // How long, in milliseconds, to wait for the rest of what is held back
  // before release(); -1 where nothing is.
  virtual int hold_ms() const = 0;
  // Nothing more came: what is held back and may be a key is appended to
  // keys; the start of a reply is dropped.
  virtual void release(std::string& keys) = 0;
};

}  // namespace kvt
