// The bytes the terminal display still has to write, in order, written as
// the terminal takes them and never waited for: output stopped (Ctrl+S)
// leaves them here while the key wait goes on. A frame gives way to a
// newer one; the other bytes (the picture's start, a query) never do. Pure:
// the write itself is the caller's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "input/reply_tokenizer.h"

namespace kvt {

class OutputQueue {
 public:
  struct Chunk {
    enum class Kind : std::uint8_t { bytes, query, frame };
    Kind kind = Kind::bytes;
    std::string bytes;
    std::vector<ReplyKind> asks;  // a query: the replies it asks for
  };
  // Ends whatever sequence a frame cut short was in (an image, a colour):
  // the newer frame, or the way out, comes after it.
  static constexpr const char* cut_end = "\x1b\\";

  // Queues the chunk. A frame drops every frame not yet written; one
  // partly written is cut there, and ended with cut_end.
  void push(Chunk chunk);

  // Writes through write(data, size), which returns the bytes it took (0
  // for none now) or -1 where the terminal takes nothing more (all is
  // dropped then). Calls sent with each chunk written whole.
  void write(const std::function<long(const char*, std::size_t)>& write,
             const std::function<void(const Chunk&)>& sent);

  bool empty() const { return chunks_.empty(); }
  bool has_query() const;
  std::size_t pending_bytes() const;

  // Drops everything; returns the chunk that was partly written, if any.
  std::optional<Chunk> drop_all();

 private:
  std::deque<Chunk> chunks_;
  std::size_t front_written_ = 0;  // of chunks_.front()
};

}  // namespace kvt
