#include "input/key_decoder.h"

#include "utf8.h"

namespace kvt {
namespace {

Key arrow(int final_byte) {
  switch (final_byte) {
    case 'A':
      return {scan::up, 0};
    case 'B':
      return {scan::down, 0};
    case 'C':
      return {scan::right, 0};
    case 'D':
      return {scan::left, 0};
    default:
      return {scan::other, 0};
  }
}

}  // namespace

int KeyDecoder::take(ByteSource& source, bool soon) {
  if (pending_ != ByteSource::timeout) {
    int b = pending_;
    pending_ = ByteSource::timeout;
    return b;
  }
  if (ended_) return ByteSource::end;
  int b = soon ? source.next_byte_soon() : source.next_byte();
  if (b == ByteSource::end) ended_ = true;
  return b;
}

std::optional<Key> KeyDecoder::next(ByteSource& source) {
  int b = take(source, false);
  if (b == ByteSource::end || b == ByteSource::timeout) return std::nullopt;
  if (b == '\r' || b == '\n') return Key{scan::enter, static_cast<std::uint8_t>(b)};
  if (b == 0x1B) return escape_sequence(source);
  if (b >= 0xC0) return utf8_character(source, b);
  return Key{scan::other, static_cast<std::uint8_t>(b)};
}

Key KeyDecoder::escape_sequence(ByteSource& source) {
  int b = take(source, true);
  if (b == ByteSource::end || b == ByteSource::timeout) return {scan::escape, 0x1B};
  if (b == 'O') {
    // SS3: one final byte.
    int f = take(source, true);
    if (f == ByteSource::end || f == ByteSource::timeout) return {scan::other, 0};
    return arrow(f);
  }
  if (b != '[') return {scan::other, 0};  // Alt with a key: one key press

  // CSI: parameter bytes, intermediate bytes, one final byte. Only the bare
  // form ("ESC [ A") is an arrow; with parameters it is some other key.
  bool bare = true;
  while (true) {
    int c = take(source, true);
    if (c == ByteSource::end || c == ByteSource::timeout) return {scan::other, 0};
    if (c >= 0x40 && c <= 0x7E) return bare ? arrow(c) : Key{scan::other, 0};
    if (c < 0x20 || c > 0x3F) {
      // Not part of a sequence after all: it starts the next key.
      pending_ = c;
      return {scan::other, 0};
    }
    bare = false;
  }
}

Key KeyDecoder::utf8_character(ByteSource& source, int lead) {
  const int continuation = utf8_length_from_lead(static_cast<std::uint8_t>(lead)) - 1;
  for (int i = 0; i < continuation; ++i) {
    int c = take(source, true);
    if (c == ByteSource::end || c == ByteSource::timeout) break;
    if ((c & 0xC0) != 0x80) {
      pending_ = c;
      break;
    }
  }
  return {scan::other, 0};
}

}  // namespace kvt
