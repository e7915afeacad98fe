#include "scripted_machine.h"

namespace kvt {

std::optional<Key> ScriptedMachine::read_key() {
  screen_at_key = screen_;
  if (keys.empty()) {
    events.push_back("end of input");
    return std::nullopt;
  }
  events.push_back("key");
  Key k = keys.front();
  keys.pop_front();
  return k;
}

WorkBuffer ScriptedMachine::allocate_work_buffer(std::size_t size) {
  return no_memory ? WorkBuffer{} : WorkBuffer::allocate(size);
}

LoadResult ScriptedMachine::read_file(const std::string& name, std::span<std::uint8_t> buffer) {
  events.push_back("load " + name);
  return load_into(!name.empty() && name[0] == '/' ? name : folder_ + "/" + name, buffer);
}

std::optional<std::string> ScriptedMachine::replace_file(const std::string& real_name,
                                                         std::span<const std::uint8_t> header,
                                                         std::span<const std::uint8_t> data) {
  events.push_back("replace " + real_name);
  ReplaceHooks hooks;
  hooks.fail_at = fail_replace_at;
  return replace_atomically(real_name, header, data, hooks);
}

void ScriptedMachine::set_video_mode(std::uint8_t m) {
  events.push_back(m == video_mode::graphics ? "mode 0x13" : "mode 0x03");
  mode = m;
  if (m == video_mode::graphics) screen_.clear();
}

}  // namespace kvt
