#include "display/terminal/redraw_plan.h"

namespace kvt {

RedrawPlan::Step RedrawPlan::show(const Window& window, bool query_queued, std::int64_t now) {
  Step step;
  // One query at a time; one whose answers never came is given up after
  // the bound. While it is out the picture waits for it: drawn now, it
  // would be drawn again when the answers come.
  step.ask = asks_again_ && !query_queued && !waiting(now) && !(window == asked_for_);
  if (step.ask) asked_for_ = window;
  draw_owed_ = step.ask || query_queued || waiting(now);
  // Nothing new (the same window, no answers since): nothing to draw.
  step.draw = !draw_owed_ && (changed_ || !drawn_ || !(window == *drawn_));
  if (step.draw) {
    drawn_ = window;
    changed_ = false;
  }
  return step;
}

int RedrawPlan::due_in(bool query_queued, std::int64_t now) const {
  // A query not yet written waits for the terminal to take it, however
  // long; once written, for its answers as long as the bound.
  if (!draw_owed_ || query_queued) return -1;
  return waiting(now) ? static_cast<int>(answer_wait_ms - (now - *sent_at_)) : 0;
}

}  // namespace kvt
