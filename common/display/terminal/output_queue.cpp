/*
 * Chunks leave from the front of one deque, and front_written_ counts how much of the first has
 * gone out, so a write that stops partway resumes there on the next call. Whatever removes a
 * partly written front must also zero that count.
 */
#include "display/terminal/output_queue.h"

#include <algorithm>

namespace kvt {

void OutputQueue::push(Chunk chunk) {
  if (chunk.kind == Chunk::Kind::frame) {
    for (auto it = chunks_.begin(); it != chunks_.end();) {
      if (it->kind != Chunk::Kind::frame) {
        ++it;
      } else if (it == chunks_.begin() && front_written_ > 0) {
        // With 40 of 100 bytes out, the chunk shrinks to 42: front_written_ still holds and only
        // cut_end is left to send. As plain bytes, no later frame cuts it again.
        it->bytes.resize(front_written_);
        it->bytes += cut_end;
        it->kind = Chunk::Kind::bytes;
        ++it;
      } else {
        it = chunks_.erase(it);
      }
    }
  }
  chunks_.push_back(std::move(chunk));
}

void OutputQueue::write(const std::function<long(const char*, std::size_t)>& write,
                        const std::function<void(const Chunk&)>& sent) {
  while (!chunks_.empty()) {
    const Chunk& front = chunks_.front();
    const long n = write(front.bytes.data() + front_written_, front.bytes.size() - front_written_);
    if (n == 0) return;
    if (n < 0) {
      drop_all();
      return;
    }
    front_written_ += static_cast<std::size_t>(n);
    if (front_written_ < front.bytes.size()) continue;
    // Off the queue, with the count reset, before sent runs, so the callback may push.
    const Chunk done = std::move(chunks_.front());
    chunks_.pop_front();
    front_written_ = 0;
    if (sent) sent(done);
  }
}

bool OutputQueue::has_query() const {
  return std::any_of(chunks_.begin(), chunks_.end(),
                     [](const Chunk& c) { return c.kind == Chunk::Kind::query; });
}

std::size_t OutputQueue::pending_bytes() const {
  std::size_t n = 0;
  for (const Chunk& c : chunks_) n += c.bytes.size();
  // Cannot wrap: front_written_ is 0 when the queue is empty.
  return n - front_written_;
}

std::optional<OutputQueue::Chunk> OutputQueue::drop_all() {
  std::optional<Chunk> cut;
  if (!chunks_.empty() && front_written_ > 0) cut = std::move(chunks_.front());
  chunks_.clear();
  front_written_ = 0;
  return cut;
}

}  // namespace kvt
