// The key wait as the viewer runs it, in time of its own: the terminal's
// bytes through the reply filter and the key decoder, held back and
// released as the key wait does, while the display asks (its first query,
// and again after each resize, as late as stopped output makes it). The
// input is a script: replies of every row of the grammar (asked or not,
// split by pauses, past their bounds, cut short), pauses, queries, and at
// its end the user's key, among window changes and output stopped and
// going on. Whatever the script, the first key decoded is that key,
// within a bound of its typing, stopped output or not; no byte of a reply
// is a key; nothing is left unread; the picture is redrawn at most once for
// each window and each query's answers, however many replies come; and
// what waits to be written stays one frame and one query.
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "display/terminal/output_queue.h"
#include "display/terminal/redraw_plan.h"
#include "input/key_decoder.h"
#include "input/terminal_replies.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

using kvt::ReplyKind;
using kvt::ReplyToken;

struct Event {
  std::int64_t at = 0;
  std::string bytes;
  std::vector<ReplyKind> asks;  // the display sends a query asking these
  std::optional<kvt::RedrawPlan::Window> resize;
  std::optional<bool> stopped;  // Ctrl+S (true) or Ctrl+Q (false)
};

// The fuzzer's bytes, read one at a time; zeros once they run out.
class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool more() const { return at_ < size_; }
  unsigned next() { return at_ < size_ ? data_[at_++] : 0; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// A reply of the row's form, well formed, with numbers from the script.
std::string reply_of(const kvt::ReplyPattern& p, Bytes& in, std::size_t body) {
  std::string r;
  if (p.form == ReplyToken::Form::csi) {
    r = in.next() % 4 == 0 ? "\x9b" : "\x1b[";
    if (p.marker != 0) r += p.marker;
    r += std::to_string(p.first_number >= 0 ? p.first_number : static_cast<int>(in.next()));
    for (std::size_t i = 0; i < body; ++i) r += ";" + std::to_string(in.next() * 7);
    r += p.final_byte;
    return r;
  }
  static constexpr char intro[] = {0, 'P', '_', ']'};
  r = std::string("\x1b") + intro[static_cast<int>(p.form)];
  r += p.prefix;
  for (std::size_t i = 0; i < body; ++i) r += static_cast<char>(' ' + in.next() % 95);
  r += in.next() % 2 == 0 ? "\x1b\\" : "\x07";
  return r;
}

// Where a reply may pause for longer than an Escape key's wait: after the
// bytes that make it a reply whatever is owed (a private marker, a
// string's introducer and prefix); a reply that only being owed makes one
// pauses no longer than a key sequence would.
std::size_t long_pause_from(const kvt::ReplyPattern& p, const std::string& r) {
  if (p.form != ReplyToken::Form::csi) return 2 + p.prefix.size();
  if (p.marker == 0) return r.size();
  return r[0] == '\x1b' ? 3 : 2;
}

// What the script has asked and the terminal answered so far, counted as
// the filter counts it: whether a reply may pause as long as one owed.
struct Owed {
  int count[kvt::reply_kinds] = {};
  std::int64_t sentinel_at = 0;
  bool sentinel() const { return count[static_cast<int>(ReplyKind::device_attributes)] > 0; }
  void settle(std::int64_t now) {
    if (!sentinel() && now - sentinel_at >= kvt::TerminalReplies::late_reply_ms)
      for (int& n : count) n = 0;
  }
  bool any(std::int64_t now) {
    settle(now);
    for (int n : count)
      if (n > 0) return true;
    return false;
  }
  void answered(ReplyKind k, std::int64_t now) {
    int& n = count[static_cast<int>(k)];
    if (n == 0) return;
    --n;
    if (k == ReplyKind::device_attributes) sentinel_at = now;
  }
};

struct Script {
  std::vector<Event> events;
  std::string key;  // the user's, typed at key_at
  kvt::Key expected{};
  std::int64_t key_at = 0;
  int queries = 0;
  int resizes = 0;
  bool asks_again = false;  // the image's room came from the answers
};

Script script_of(Bytes& in) {
  Script s;
  std::int64_t now = 0;
  Owed owed;
  std::uint32_t asked_strings = 0;  // string forms a query has asked for
  auto add = [&](std::string bytes) {
    if (!bytes.empty()) owed.settle(now);  // as the filter does with each read
    s.events.push_back({now, std::move(bytes), {}, {}, {}});
  };
  while (in.more() && s.events.size() < 200) {
    const unsigned op = in.next();
    switch (op % 9) {
      case 0: {  // the display asks: the first query, or again after a resize
        std::vector<ReplyKind> asks = {ReplyKind::window_pixels, ReplyKind::cell_pixels,
                                       ReplyKind::graphics_geometry};
        if (s.queries == 0) {
          asks.push_back(ReplyKind::terminal_version);
          if (op & 0x80) asks.push_back(ReplyKind::kitty_graphics);
        }
        asks.push_back(ReplyKind::device_attributes);
        for (ReplyKind k : asks) {
          asked_strings |= 1u << static_cast<unsigned>(k);
          ++owed.count[static_cast<int>(k)];
        }
        s.events.push_back({now, "", asks, {}, {}});
        ++s.queries;
        break;
      }
      case 1:
      case 2: {  // a reply, whole or split, asked or not
        const auto& p = kvt::reply_patterns[in.next() % std::size(kvt::reply_patterns)];
        if (p.form != ReplyToken::Form::csi &&
            (asked_strings & (1u << static_cast<unsigned>(p.kind))) == 0)
          break;  // before its query, that is Alt with a key
        const std::string r = reply_of(p, in, in.next() % 5);
        const std::size_t cut = in.next() % (r.size() + 1);
        add(r.substr(0, cut));
        // While any reply is owed, all of them may pause as long.
        const bool long_pause =
            cut < r.size() && cut > 0 && (cut >= long_pause_from(p, r) || owed.any(now));
        now += long_pause ? static_cast<int>(in.next() % 250) * 2
                          : static_cast<int>(in.next() % kvt::sequence_wait_ms);
        add(r.substr(cut));
        // Counted when its last byte came.
        const std::int64_t whole_at = cut < r.size() ? now : s.events[s.events.size() - 2].at;
        owed.settle(whole_at);
        owed.answered(p.kind, whole_at);
        break;
      }
      case 3: {  // past its bound, and then its end
        const auto& p = kvt::reply_patterns[in.next() % std::size(kvt::reply_patterns)];
        if (p.form == ReplyToken::Form::csi && p.marker == 0) break;
        if (p.form != ReplyToken::Form::csi &&
            (asked_strings & (1u << static_cast<unsigned>(p.kind))) == 0)
          break;
        std::string r = reply_of(p, in, 0);
        const std::size_t longest = p.form == ReplyToken::Form::csi
                                        ? kvt::ReplyTokenizer::longest_csi
                                        : kvt::ReplyTokenizer::longest_string;
        // Before the final byte, BEL or ST.
        const std::size_t end = p.form == ReplyToken::Form::csi || r.back() == '\x07' ? 1 : 2;
        r.insert(r.size() - end, longest + 10, '1');
        add(r);
        break;
      }
      case 4: {  // cut short, then nothing for longer than any reply waits
        add("\x1b[?6" + std::to_string(in.next()));
        now += kvt::TerminalReplies::reply_gap_ms + 1;
        break;
      }
      case 5:  // a pause
        now += static_cast<std::int64_t>(in.next()) * 12;
        break;
      case 6: {  // the window changes
        const kvt::RedrawPlan::Window w{
            static_cast<int>(1 + in.next() % 250), static_cast<int>(1 + in.next() % 120), {}};
        s.events.push_back({now, "", {}, w, {}});
        ++s.resizes;
        break;
      }
      case 7:  // output stopped, or going on again
        s.events.push_back({now, "", {}, {}, (op & 0x10) != 0});
        break;
      default:  // the user's key ends the script
        in = Bytes(nullptr, 0);
        break;
    }
  }
  s.asks_again = s.events.size() % 2 == 0;
  struct KeyCase {
    const char* bytes;
    kvt::Key key;
  };
  static constexpr KeyCase keys[] = {
      {"x", {kvt::scan::other, 'x'}},      {"\r", {kvt::scan::enter, '\r'}},
      {"\x1b[A", {kvt::scan::up, 0}},      {"\x1b", {kvt::scan::escape, 0x1B}},
      {"\xc3\xa9", {kvt::scan::other, 0}},
  };
  const KeyCase& k = keys[static_cast<std::size_t>(s.events.size() + s.queries) % std::size(keys)];
  s.key = k.bytes;
  s.expected = k.key;
  s.key_at = now;
  s.events.push_back({now, s.key, {}, {}, {}});
  return s;
}

// The key wait of key_input, with the script as its descriptor and its
// own clock, and the terminal display's part of it: its frames and queries
// queued and written as the terminal takes them (nothing while output is
// stopped), drawn when its plan says.
class ScriptedWait final : public kvt::ByteSource {
 public:
  explicit ScriptedWait(const Script& s)
      : script_(s),
        replies_(
            [this](const ReplyToken& r) {
              if (kvt::kind_of(r) != ReplyKind::device_attributes) return;
              plan_.answered();
              sent_at_.reset();
            },
            [this] { return now_; }) {
    plan_.set_asks_again(s.asks_again);
    plan_.asked(window_);
    show();
  }
  int next_byte() override { return next(-1); }
  int next_byte_soon() override { return next(kvt::sequence_wait_ms); }
  std::int64_t now() const { return now_; }
  int draws() const { return draws_; }
  int frames() const { return frames_; }
  int plan_queries() const { return plan_queries_; }
  std::size_t most_pending() const { return most_pending_; }
  bool all_read() const { return at_ == script_.events.size() && pos_ == keys_.size(); }
  // The key came: what is not written is dropped, nothing waits.
  void leave() { out_.drop_all(); }

  static constexpr std::string_view query = "\x1b[14t\x1b[16t\x1b[?2;1;0S\x1b[c";
  static std::size_t frame_size(const kvt::RedrawPlan::Window& w) {
    return 10 + static_cast<std::size_t>(w.cols);
  }

 private:
  void show() {
    const kvt::RedrawPlan::Step step = plan_.show(window_, out_.has_query(), now_);
    if (step.ask) {
      out_.push({kvt::OutputQueue::Chunk::Kind::query,
                 std::string(query),
                 {ReplyKind::window_pixels, ReplyKind::cell_pixels, ReplyKind::graphics_geometry,
                  ReplyKind::device_attributes}});
      ++plan_queries_;
    }
    if (step.draw) {
      // Never while a query is out for a window: its answers draw it.
      check(!out_.has_query());
      check(!sent_at_ || now_ - *sent_at_ >= kvt::RedrawPlan::answer_wait_ms);
      out_.push({kvt::OutputQueue::Chunk::Kind::frame, std::string(frame_size(window_), 'F'), {}});
      ++frames_;
    }
    write();
  }
  void write() {
    out_.write(
        [this](const char*, std::size_t n) -> long {
          return stopped_ ? 0 : static_cast<long>(std::min<std::size_t>(n, 64));
        },
        [this](const kvt::OutputQueue::Chunk& c) {
          if (c.kind != kvt::OutputQueue::Chunk::Kind::query) return;
          replies_.asked(c.asks);
          plan_.sent(now_);
          sent_at_ = now_;
        });
    most_pending_ = std::max(most_pending_, out_.pending_bytes());
  }

  int next(int timeout_ms) {
    const std::int64_t deadline = now_ + timeout_ms;
    while (pos_ >= keys_.size()) {
      keys_.clear();
      pos_ = 0;
      const int hold = replies_.hold_ms();
      check(hold <= kvt::TerminalReplies::reply_gap_ms);
      enum class Until : std::uint8_t { caller, filter, display } until = Until::caller;
      int wait = timeout_ms < 0 ? -1 : static_cast<int>(std::max<std::int64_t>(0, deadline - now_));
      if (hold >= 0 && (wait < 0 || hold < wait)) {
        wait = hold;
        until = Until::filter;
      }
      const int due = plan_.due_in(out_.has_query(), now_);
      check(due <= kvt::RedrawPlan::answer_wait_ms);
      if (due >= 0 && (wait < 0 || due < wait)) {
        wait = due;
        until = Until::display;
      }
      const bool events_left = at_ < script_.events.size();
      if (!events_left || (wait >= 0 && script_.events[at_].at > now_ + wait)) {
        if (wait < 0) return end;  // nothing more will come
        now_ += wait;
        if (until == Until::caller) return timeout;
        if (until == Until::display)
          show();
        else
          replies_.release(keys_);
        continue;
      }
      const Event& e = script_.events[at_++];
      now_ = std::max(now_, e.at);
      if (!e.asks.empty()) replies_.asked(e.asks);
      if (e.resize) {
        window_ = *e.resize;
        show();
      }
      if (e.stopped) {
        stopped_ = *e.stopped;
        write();
      }
      if (!e.bytes.empty() && replies_.take(e.bytes, keys_)) {
        ++draws_;
        show();  // answers to a query: the picture follows them
      }
    }
    return static_cast<unsigned char>(keys_[pos_++]);
  }

  const Script& script_;
  kvt::RedrawPlan plan_;
  kvt::OutputQueue out_;
  kvt::RedrawPlan::Window window_;
  bool stopped_ = false;
  kvt::TerminalReplies replies_;
  std::int64_t now_ = 0;
  std::size_t at_ = 0;
  std::string keys_;
  std::size_t pos_ = 0;
  int draws_ = 0;
  int frames_ = 0;
  int plan_queries_ = 0;
  std::size_t most_pending_ = 0;
  std::optional<std::int64_t> sent_at_;  // a query sent, its answers not come
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes in(data, size);
  const Script s = script_of(in);
  ScriptedWait wait(s);
  kvt::KeyDecoder decoder;
  const std::optional<kvt::Key> key = decoder.next(wait);
  // The first key is the user's, however the replies came...
  check(key.has_value());
  check(*key == s.expected);
  // ...within a bound of its typing: the longest a reply is waited for,
  // and the decoder's wait for the rest of a key.
  check(wait.now() >= s.key_at);
  check(wait.now() - s.key_at <= kvt::TerminalReplies::reply_gap_ms + kvt::sequence_wait_ms);
  // Nothing of it or of any reply is left, and the replies drew no more
  // often than the queries asked.
  check(wait.all_read());
  check(wait.draws() <= s.queries + wait.plan_queries());
  // What is drawn follows the windows and the answers asked for, never the
  // bytes sent: a frame for the first window, at most one more for each
  // window change and each query's answers or their bound...
  // (where the image's room came from the answers, a window change itself
  // draws nothing: its query's answers, or their bound, do).
  if (s.asks_again)
    check(wait.frames() <= 1 + 2 * (s.queries + wait.plan_queries()));
  else
    check(wait.frames() <= 1 + s.resizes + s.queries);
  // ...and however long output stays stopped, no more than one frame and
  // one query wait to be written, a frame cut short ended first.
  check(wait.most_pending() <= ScriptedWait::frame_size({250, 120, {}}) +
                                   ScriptedWait::query.size() +
                                   std::string_view(kvt::OutputQueue::cut_end).size());
  wait.leave();
  return 0;
}
