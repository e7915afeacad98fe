// Any bytes as what a terminal sends back: through the key filter, split
// where the first byte says, and through the probe's reading of the
// answers into a profile. Nothing may crash or hang; splitting the bytes
// must not change which of them are keys; bytes that hold no escape are
// all keys; and no size the profile keeps is past its bounds.
#include "input/terminal_replies.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "display/terminal/terminal_profile.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

std::string keys_of(std::string_view bytes, std::size_t chunk, bool kitty) {
  kvt::TerminalReplies replies;
  if (kitty) replies.asked({kvt::ReplyKind::kitty_graphics, kvt::ReplyKind::terminal_version});
  replies.asked({kvt::ReplyKind::device_attributes});
  std::string keys;
  for (std::size_t i = 0; i < bytes.size(); i += chunk) replies.take(bytes.substr(i, chunk), keys);
  replies.release(keys);
  check(replies.hold_ms() == -1);
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t chunk = data[0] % 16 + 1;
  const bool kitty = (data[0] & 0x80) != 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  const std::string whole = keys_of(bytes, bytes.size() + 1, kitty);
  check(keys_of(bytes, chunk, kitty) == whole);
  check(whole.size() <= bytes.size());
  if (bytes.find('\x1b') == std::string_view::npos && bytes.find('\x9b') == std::string_view::npos)
    check(whole == bytes);

  kvt::TerminalAnswers a = kvt::parse_answers(bytes);
  // What the terminal calls itself is matched by the signs table (versions
  // read from it): any text of its.
  a.self_reported = std::string(bytes.substr(0, 40));
  const kvt::TerminalEnvironment env{.has_terminal = true,
                                     .foreground = true,
                                     .codeset = "UTF-8",
                                     .variables = {{"TERM", "xterm-256color"}}};
  const int cols = 1 + data[0] % 200;
  const kvt::TerminalProfile p = kvt::decide_profile(env, a, cols, 50, {a.window.width, 0});
  check(p.cell_pixels.width <= kvt::largest_cell && p.cell_pixels.height <= kvt::largest_cell);
  check(p.graphics_limit.width <= kvt::largest_window &&
        p.graphics_limit.height <= kvt::largest_window);
  return 0;
}
