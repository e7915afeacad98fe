// The real machine: standard input and output, the terminal, the files of
// the POSIX file system, and a Display that shows the screen.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "display/display.h"
#include "files/file_system.h"
#include "files/held_file.h"
#include "input/key_input.h"
#include "input/unechoed_input.h"
#include "machine.h"
#include "real_machine/console_line.h"

namespace kvt {

class RealMachine final : public Machine {
 public:
  // The descriptors are those of the console and the keyboard; tests hand
  // in pipes. display shows the screen in graphics mode; nullptr for a
  // tool that never shows it.
  RealMachine(int argc, char** argv, Display* display = nullptr, int in_fd = 0, int out_fd = 1,
              int err_fd = 2);
  ~RealMachine() override;
  RealMachine(const RealMachine&) = delete;
  RealMachine& operator=(const RealMachine&) = delete;

  std::string command_tail() override { return tail_; }
  void console_write(std::string_view bytes) override;
  void report_error(std::string_view text) override;
  std::string shown_name(std::string_view name, Stream stream) override;
  std::optional<Key> read_key() override;
  WorkBuffer allocate_work_buffer(std::size_t size) override;
  LoadResult read_file(const FileRequest& request, std::span<std::uint8_t> buffer) override;
  ReplaceResult replace_file(std::span<const std::uint8_t> header,
                             std::span<const std::uint8_t> data) override;
  void set_video_mode(std::uint8_t mode) override;
  Screen& screen() override;

  // The system calls of loading and replacing go through fs from now on;
  // tests hand in one that fails or signals at a chosen call.
  void use_file_system(FileSystem& fs) { files_ = &fs; }

 private:
  void flush_console();
  void enter_key_mode();
  void leave_key_mode();
  void use_key_fd(int fd);
  void show_screen();
  void woken(bool continued);
  void leave_graphics();

  std::string tail_;
  int in_fd_;  // standard input, where keys come from unless the picture has a terminal
  int out_fd_;
  int err_fd_;
  Display* display_;
  std::string console_;
  ConsoleLine line_;  // the console's last line as it shows it
  KeyDecoder decoder_;
  // Made on first use from zero pages of the system, which cost memory only
  // where the picture is drawn (the sample chart touches 7 of the 16).
  struct UnmapScreen {
    void operator()(Screen* s) const;
  };
  std::unique_ptr<Screen, UnmapScreen> screen_;
  KeyInput input_;

  int key_fd_;  // where keys come from: standard input, or the picture's terminal
  std::optional<UnechoedInput> key_mode_;  // while keys are read from a terminal

  bool graphics_ = false;
  SystemFileSystem system_files_;
  FileSystem* files_ = &system_files_;
  HeldFile held_;  // the font read for rewriting, locked until the process ends
  std::string temp_file_;
};

}  // namespace kvt
