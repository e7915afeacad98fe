// The real machine: standard input and output, the terminal, the files of
// the POSIX file system, and the screen drawn on the controlling terminal.
#pragma once

#include <termios.h>

#include <memory>
#include <string>

#include "key_decoder.h"
#include "machine.h"

namespace kvt {

class ConsoleDisplay;

class PosixMachine final : public Machine {
 public:
  // The descriptors are those of the console and the keyboard; tests hand
  // in pipes. tty_path is where the screen is drawn ("" for nowhere).
  PosixMachine(int argc, char** argv, int in_fd = 0, int out_fd = 1, int err_fd = 2,
               std::string tty_path = "/dev/tty");
  ~PosixMachine() override;
  PosixMachine(const PosixMachine&) = delete;
  PosixMachine& operator=(const PosixMachine&) = delete;

  std::string command_tail() override { return tail_; }
  void console_write(std::string_view bytes) override;
  void report_error(std::string_view text) override;
  std::optional<Key> read_key() override;
  WorkBuffer allocate_work_buffer(std::size_t size) override;
  LoadResult load_file(const std::string& name, std::span<std::uint8_t> buffer) override;
  std::optional<std::string> replace_file(const std::string& real_name,
                                          std::span<const std::uint8_t> header,
                                          std::span<const std::uint8_t> data) override;
  void set_video_mode(std::uint8_t mode) override;
  Screen& screen() override { return screen_; }

 private:
  class Input;
  friend class Input;

  void flush_console();
  void enter_key_mode();
  void show_screen();
  void leave_graphics();

  std::string tail_;
  int in_fd_;
  int out_fd_;
  int err_fd_;
  std::string tty_path_;
  std::string console_;
  KeyDecoder decoder_;
  unsigned char in_buf_[256];  // bytes read ahead of the keys decoded so far
  std::size_t in_pos_ = 0;
  std::size_t in_len_ = 0;

  bool key_mode_ = false;
  termios saved_{};

  Screen screen_;
  bool graphics_ = false;
  int tty_fd_ = -1;
  std::unique_ptr<ConsoleDisplay> linux_console_;  // where the screen is a Linux console
  std::string temp_file_;
};

}  // namespace kvt
