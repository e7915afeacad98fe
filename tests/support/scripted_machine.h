// The machine tests drive: scripted keys, the console captured as bytes,
// the screen as an array, and files in a folder of the test's own, whose
// replace goes through a file system that can be made to fail.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "files/held_file.h"
#include "machine.h"
#include "support/failing_file_system.h"

namespace kvt {

class ScriptedMachine final : public Machine {
 public:
  // Relative file names are taken inside folder.
  explicit ScriptedMachine(std::string folder) : folder_(std::move(folder)) {}

  // What the test sets up.
  std::string tail;
  std::deque<Key> keys;  // when they run out, input has ended
  bool no_memory = false;
  test::FailingFileSystem files;  // the replace's system calls

  // What the test looks at.
  std::string console;
  std::string errors;
  std::vector<std::string>
      events;            // "load NAME", "key", "end of input", "replace NAME", "mode 0x13"
  Screen screen_at_key;  // the screen as the last key wait showed it
  std::uint8_t mode = video_mode::text;

  std::string command_tail() override { return tail; }
  void console_write(std::string_view bytes) override { console.append(bytes); }
  void report_error(std::string_view text) override { errors.append(text); }
  std::optional<Key> read_key() override;
  WorkBuffer allocate_work_buffer(std::size_t size) override;
  LoadResult read_file(const FileRequest& request, std::span<std::uint8_t> buffer) override;
  ReplaceResult replace_file(std::span<const std::uint8_t> header,
                             std::span<const std::uint8_t> data) override;
  void set_video_mode(std::uint8_t mode) override;
  Screen& screen() override { return screen_; }

 private:
  std::string folder_;
  Screen screen_;
  HeldFile held_;
};

}  // namespace kvt
