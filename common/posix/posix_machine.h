// The real machine: standard input and output, the terminal, the files of
// the POSIX file system, and a Display that shows the screen.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "display.h"
#include "file_system.h"
#include "key_decoder.h"
#include "machine.h"
#include "posix_files.h"
#include "unechoed_input.h"

namespace kvt {

// Bytes from one descriptor, a buffer-full at a time, less what a filter
// takes out of them. While it waits it serves the wake-ups of
// posix_signals and of the display's redraw descriptor by calling
// on_wake(continued): continued after a stop, or else the window size
// changed or the picture must be drawn again.
class KeyInput final : public ByteSource {
 public:
  KeyInput(int fd, std::function<void(bool continued)> on_wake)
      : fd_(fd), on_wake_(std::move(on_wake)) {}
  int next_byte() override { return next(-1); }
  int next_byte_soon() override;
  void set_fd(int fd) {
    fd_ = fd;
    ended_ = false;
  }
  // Bytes read from now on pass through filter first; nullptr for none.
  void set_filter(KeyFilter* filter);
  void set_redraw_fd(int fd) { redraw_fd_ = fd; }

 private:
  int next(int timeout_ms);

  int fd_;
  int redraw_fd_ = -1;
  std::function<void(bool continued)> on_wake_;
  KeyFilter* filter_ = nullptr;
  std::string keys_;  // bytes read ahead of the keys decoded so far
  std::size_t pos_ = 0;
  bool ended_ = false;  // the descriptor ended, after the bytes in keys_
};

class PosixMachine final : public Machine {
 public:
  // The descriptors are those of the console and the keyboard; tests hand
  // in pipes. display shows the screen in graphics mode; nullptr for a
  // tool that never shows it.
  PosixMachine(int argc, char** argv, Display* display = nullptr, int in_fd = 0, int out_fd = 1,
               int err_fd = 2);
  ~PosixMachine() override;
  PosixMachine(const PosixMachine&) = delete;
  PosixMachine& operator=(const PosixMachine&) = delete;

  std::string command_tail() override { return tail_; }
  void console_write(std::string_view bytes) override;
  void report_error(std::string_view text) override;
  std::string shown_name(std::string_view name, Stream stream) override;
  std::optional<Key> read_key() override;
  WorkBuffer allocate_work_buffer(std::size_t size) override;
  LoadResult read_file(const FileRequest& request, std::span<std::uint8_t> buffer) override;
  ReplaceResult replace_file(const std::string& real_name, std::span<const std::uint8_t> header,
                             std::span<const std::uint8_t> data) override;
  void set_video_mode(std::uint8_t mode) override;
  Screen& screen() override { return screen_; }

  // The system calls the replace makes go through fs from now on; tests
  // hand in one that fails or signals at a chosen call.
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
  std::string line_;        // the console's last line as it shows it
  std::size_t cursor_ = 0;  // the cursor's column on it
  KeyDecoder decoder_;
  Screen screen_;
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
