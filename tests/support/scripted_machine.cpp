/*
 * Carries out the viewer's requests to its machine on scripted keys, an array for a screen and
 * real files, and logs them in events so that a test can check their order. read_file fills held_,
 * which replace_file rewrites, so a replace needs a load before it.
 */
#include "scripted_machine.h"

#include "files/atomic_replace.h"
#include "files/file_loading.h"

namespace kvt {

std::optional<Key> ScriptedMachine::read_key() {
  // Copied even when the keys have run out.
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

LoadResult ScriptedMachine::read_file(const FileRequest& request, std::span<std::uint8_t> buffer) {
  events.push_back("load " + request.file_name);
  FileRequest inside = request;
  // The event above keeps the name as asked for, without the folder.
  if (request.file_name.empty() || request.file_name[0] != '/') {
    inside.file_name = folder_ + "/" + request.file_name;
    inside.typed = folder_ + "/" + request.typed;
  }
  LoadResult r = load_into(inside, buffer, &held_);
  if (r.status == LoadResult::Status::loaded) r.leftovers = remove_replace_leftovers(held_, files);
  return r;
}

ReplaceResult ScriptedMachine::replace_file(std::span<const std::uint8_t> header,
                                            std::span<const std::uint8_t> data) {
  events.push_back("replace " + held_.name());
  if (!held_.held()) return {ReplaceResult::Status::unchanged, "it was not read for rewriting"};
  return replace_atomically(held_, header, data, files);
}

void ScriptedMachine::set_video_mode(std::uint8_t m) {
  events.push_back(m == video_mode::graphics ? "mode 0x13" : "mode 0x03");
  mode = m;
  // Going back to text mode leaves the pixels for the test to look at.
  if (m == video_mode::graphics) screen_.clear();
}

}  // namespace kvt
