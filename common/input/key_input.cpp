#include "input/key_input.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>

#include "signals/posix_signals.h"

namespace kvt {

int KeyInput::next_byte_soon() { return next(sequence_wait_ms); }

void KeyInput::set_filter(KeyFilter* filter) {
  if (filter_ != nullptr) filter_->release(keys_);
  filter_ = filter;
  // Keys the display read while it asked the terminal come first.
  if (filter_ != nullptr) filter_->take({}, keys_);
}

int KeyInput::next(int timeout_ms) {
  // The caller's wait is one bound from now, whatever wakes the wait
  // meanwhile (a resize, the display's time): else wake-ups that keep
  // coming would keep a lone Escape from ever being one.
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (pos_ >= keys_.size()) {
    keys_.clear();
    pos_ = 0;
    if (ended_) return end;
    // Bytes the filter holds back are waited on as long as it says: then
    // they were keys, or a reply cut short. The display's time may come
    // first.
    enum class Until : std::uint8_t { caller, filter, display } until = Until::caller;
    int wait = timeout_ms;
    if (timeout_ms >= 0)
      wait = static_cast<int>(std::max<std::int64_t>(
          0,
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count()));
    const int hold = filter_ != nullptr ? filter_->hold_ms() : -1;
    if (hold >= 0 && (wait < 0 || hold < wait)) {
      wait = hold;
      until = Until::filter;
    }
    const int due = output_ != nullptr ? output_->due_in_ms() : -1;
    if (due >= 0 && (wait < 0 || due < wait)) {
      wait = due;
      until = Until::display;
    }
    // A negative descriptor is skipped by poll.
    pollfd fds[4] = {{fd_, POLLIN, 0},
                     {posix_signals::wake_fd(), POLLIN, 0},
                     {redraw_fd_, POLLPRI, 0},
                     {output_ != nullptr ? output_->output_fd() : -1, POLLOUT, 0}};
    int n = poll(fds, 4, wait);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return end;
    if (n == 0) {
      if (until == Until::caller) return timeout;
      if (until == Until::display)
        output_->due();
      else
        filter_->release(keys_);
      continue;
    }
    if (fds[3].revents != 0) output_->write_some();
    if (fds[1].revents & POLLIN) {
      char why[64];
      bool continued = false;
      for (ssize_t got; (got = read(fds[1].fd, why, sizeof why)) > 0;)
        continued = continued || std::memchr(why, 'C', static_cast<std::size_t>(got)) != nullptr;
      if (on_wake_) on_wake_(continued);
    }
    if ((fds[2].revents & (POLLPRI | POLLERR)) && on_wake_) on_wake_(false);
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
      char buf[256];
      ssize_t got = read(fd_, buf, sizeof buf);
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (got <= 0) {
        ended_ = true;
        if (filter_ != nullptr) filter_->release(keys_);
        continue;
      }
      const std::string_view bytes(buf, static_cast<std::size_t>(got));
      if (filter_ == nullptr) {
        keys_.assign(bytes);
      } else if (filter_->take(bytes, keys_) && on_wake_) {
        // Answers to a query asked again: the picture follows them.
        on_wake_(false);
      }
    }
  }
  return static_cast<unsigned char>(keys_[pos_++]);
}

}  // namespace kvt
