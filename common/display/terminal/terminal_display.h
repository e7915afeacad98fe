// The screen drawn in a terminal: the alternate screen of the controlling
// terminal, in what that terminal was found to draw (terminal_profile); on
// a device that draws the screen itself (a Linux virtual console), the
// DeviceScreen its owner hands it a way to attach.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "display/device_screen.h"
#include "display/display.h"
#include "display/terminal/output_queue.h"
#include "display/terminal/redraw_plan.h"
#include "display/terminal/terminal_profile.h"
#include "input/terminal_replies.h"
#include "input/unechoed_input.h"
#include "signals/posix_signals.h"

namespace kvt {

class TerminalDisplay final : public Display, private KeyWaitOutput {
 public:
  // tty_path is the terminal to draw on ("" for nowhere); err_fd takes the
  // word that the screen cannot be shown; attach_device, where given, takes
  // the terminal where it is a device that draws the screen itself.
  explicit TerminalDisplay(std::string tty_path = "/dev/tty", int err_fd = 2,
                           DeviceScreenAttach attach_device = {})
      : tty_path_(std::move(tty_path)), err_fd_(err_fd), attach_device_(std::move(attach_device)) {}
  ~TerminalDisplay() override { leave(); }
  TerminalDisplay(const TerminalDisplay&) = delete;
  TerminalDisplay& operator=(const TerminalDisplay&) = delete;

  // Opens the terminal, takes its alternate screen and decides its
  // profile, asking it where that is safe; a terminal that cannot show the
  // screen is told about on err_fd and left alone.
  void enter() override;
  // Draws the screen for the window as it is now, once: nothing where
  // neither the window nor the picture changed. Where the window's size in
  // pixels or the image limit came from the terminal and the window has
  // changed, asks again and draws once, after the answers or their bound.
  // The frame goes to the key wait (key_wait_output), to be written as the
  // terminal takes it; a frame not yet written whole gives way to a newer.
  void show(const Screen& screen) override;
  void leave() override;
  int key_fd() const override { return tty_fd_; }
  int redraw_fd() const override;
  // Where the terminal was asked, its replies are no keys, however late.
  KeyFilter* key_filter() override { return replies_ ? &*replies_ : nullptr; }
  KeyWaitOutput* key_wait_output() override { return this; }
  bool keeps_keys_unechoed() const override { return unechoed_.has_value(); }
  void lost() override {
    lost_ = true;
    plan_.lost();
  }

  // The window's size as TIOCGWINSZ tells it.
  using WindowSize = RedrawPlan::Window;

 private:
  using Clock = std::chrono::steady_clock;
  using Pending = OutputQueue::Chunk;
  void queue(Pending p);
  void queue_frame(std::string frame) { queue({Pending::Kind::frame, std::move(frame), {}}); }
  // Counts the replies of a query sent whole.
  void sent(const Pending& p);
  // KeyWaitOutput: the pending bytes, and the draw owed at the answers' bound.
  int output_fd() const override { return !out_.empty() ? tty_fd_ : -1; }
  void write_some() override;
  int due_in_ms() const override;
  void due() override;
  void draw(const Screen& screen, const WindowSize& size);
  // Queues the query asking for these replies, for the window as it is.
  void ask(std::string_view query, std::vector<ReplyKind> asks, const WindowSize& size);
  // Waits for the answers to the query just sent, no longer than the bound.
  void wait_for_answers();
  // Waits, bounded, for replies still owed, and drops them.
  void drop_owed_replies();
  void on_reply(const ReplyToken& reply);
  // The sizes again from the answers as they stand.
  void refresh_sizes();
  // The screen as one image in the confirmed protocol at the largest
  // scale that fits; empty where there is none or it does not fit.
  std::string image_frame(const Screen& screen, const WindowSize& size) const;

  std::string tty_path_;
  int err_fd_;
  int tty_fd_ = -1;
  TerminalEnvironment env_;
  TerminalProfile profile_;
  DeviceScreenAttach attach_device_;
  std::unique_ptr<DeviceScreen> device_;    // where the terminal is such a device
  std::optional<TerminalReplies> replies_;  // set where the terminal was asked
  TerminalAnswers answers_;                 // every answer so far, the latest of each kind
  int answers_come_ = 0;                    // device attributes received
  int answers_used_ = 0;                    // of which the sizes were taken
  RedrawPlan plan_;
  bool shows_pixels_ = false;              // the last frame was an image
  std::optional<UnechoedInput> unechoed_;  // from before the query until leave()
  OutputQueue out_;                        // bytes still to be written
  const Screen* screen_ = nullptr;         // the screen last shown
  bool lost_ = true;                       // the picture must be drawn whole
  std::string last_frame_;                 // the frame last queued, for the window drawn_size_
  WindowSize drawn_size_;
  std::string leave_cut_;  // the way out after a frame cut short: ST first
  // Kept here: the signal handlers read them.
  std::string leave_picture_;
  std::string leave_picture_kept_;  // the way out that leaves the picture, for a late find
  std::string enter_picture_;
  posix_signals::ScreenExit exit_;
};

}  // namespace kvt
