// Deflate (RFC 1951) for an encoder that knows where its data repeats: it
// says which bytes are new and which copy earlier ones, and this writes
// them as blocks of dynamic Huffman codes. It searches nothing itself, so
// its work follows what it is told, not the bytes the copies stand for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kvt {

inline constexpr std::size_t deflate_max_distance = 32768;

class Deflater {
 public:
  // Appends the stream to out as it goes.
  explicit Deflater(std::string& out);

  void literal(std::uint8_t byte);

  // `total` bytes (at least 3) that repeat the bytes `distance` back (1 to
  // deflate_max_distance, no more than the stream already holds); a total
  // longer than the distance repeats them over and over.
  void copy(std::size_t distance, std::size_t total);

  // Ends the stream with its last block; call once, and nothing after it.
  void finish();

 private:
  struct Token {
    std::uint16_t value;     // a literal byte, or a copy's length
    std::uint16_t distance;  // 0 for a literal
  };
  // A block's codes fit its own symbols; more tokens make fewer blocks and
  // more memory.
  static constexpr std::size_t block_tokens = 16384;

  void push(Token t);
  void write_block(bool last);
  void put(std::uint32_t bits, unsigned count);

  std::string& out_;
  std::uint64_t pending_ = 0;  // bits not yet whole bytes, the first lowest
  unsigned filled_ = 0;
  std::vector<Token> tokens_;
};

}  // namespace kvt
