// When the terminal display draws the picture and asks the terminal again:
// once for each new window, after the answers to its query or their bound,
// and never for a reply nobody asked for. Pure, in milliseconds of the
// caller's clock, so that the key wait can be tried in time of its own.
#pragma once

#include <cstdint>
#include <optional>

#include "display/pixel_scale.h"

namespace kvt {

class RedrawPlan {
 public:
  // The window's size as TIOCGWINSZ tells it.
  struct Window {
    int cols = 80;
    int rows = 24;
    PixelSize pixels;  // 0 where the terminal does not say
    bool operator==(const Window& o) const {
      return cols == o.cols && rows == o.rows && pixels.width == o.pixels.width &&
             pixels.height == o.pixels.height;
    }
  };
  // A terminal that answers nothing is waited for this long, and no longer.
  static constexpr int answer_wait_ms = 1500;

  // asks_again: the image's room came from the terminal's answers, so a
  // new window is asked about before it is drawn.
  void set_asks_again(bool asks_again) { asks_again_ = asks_again; }
  // A query for this window was queued.
  void asked(const Window& window) { asked_for_ = window; }
  // The query went out whole at now: its answers are waited for from then.
  void sent(std::int64_t now) { sent_at_ = now; }
  // The answers to the query sent came: they may change the picture.
  void answered() {
    sent_at_.reset();
    changed_ = true;
  }
  // The picture was lost (cleared after a stop): drawn again whole.
  void lost() { changed_ = true; }

  struct Step {
    bool ask = false;   // queue a query for the window first
    bool draw = false;  // and draw it now: a new window, or new answers
  };
  // The picture is to be shown for the window as it is now; query_queued
  // where a query is written yet.
  Step show(const Window& window, bool query_queued, std::int64_t now);

  // Milliseconds until show() is owed again (a draw that waits for
  // answers that have not come by their bound); -1 for none.
  int due_in(bool query_queued, std::int64_t now) const;

  const Window& asked_for() const { return asked_for_; }

 private:
  bool waiting(std::int64_t now) const { return sent_at_ && now - *sent_at_ < answer_wait_ms; }

  bool asks_again_ = false;
  Window asked_for_;                     // the window when the terminal was last asked
  std::optional<std::int64_t> sent_at_;  // a query sent, its answers not yet come
  bool draw_owed_ = false;               // drawn once the answers come or their bound
  std::optional<Window> drawn_;          // the window last drawn
  bool changed_ = false;                 // answers came, or the picture was lost, since
};

}  // namespace kvt
