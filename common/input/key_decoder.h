// Turns the bytes a terminal or a pipe sends into key presses with PC scan
// codes: arrows from their escape sequences, Enter from CR or LF. A whole
// escape sequence or UTF-8 character is one key.
#pragma once

#include <optional>

#include "machine.h"

namespace kvt {

// The rest of a key's escape sequence arrives with its first byte; a lone
// Escape is followed by nothing for at least this long.
inline constexpr int sequence_wait_ms = 50;

class ByteSource {
 public:
  static constexpr int end = -1;      // input has ended
  static constexpr int timeout = -2;  // nothing came within the short wait

  virtual ~ByteSource() = default;
  // Waits for the first byte of a key as long as it takes.
  virtual int next_byte() = 0;
  // Waits only briefly (sequence_wait_ms): the rest of a sequence arrives
  // at once, a lone Escape key is followed by nothing.
  virtual int next_byte_soon() = 0;
};

class KeyDecoder {
 public:
  // The next key, or nothing once input has ended. After the end it keeps
  // answering nothing without reading again.
  std::optional<Key> next(ByteSource& source);

 private:
  int take(ByteSource& source, bool soon);
  Key escape_sequence(ByteSource& source);
  Key utf8_character(ByteSource& source, int lead);

  int pending_ = ByteSource::timeout;  // a byte read ahead that starts the next key
  bool ended_ = false;
};

}  // namespace kvt
