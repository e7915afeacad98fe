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
  // Appends to keys the bytes read that are keys, dropping whole replies.
  // Bytes that may begin a reply are held back for the next call.
  virtual void take(std::string_view bytes, std::string& keys) = 0;
  // Whether bytes are held back: the caller waits no longer than for the
  // rest of an escape sequence before it releases them.
  virtual bool holding() const = 0;
  // Nothing more came: the bytes held back are keys after all, appended
  // to keys.
  virtual void release(std::string& keys) = 0;
};

}  // namespace kvt
