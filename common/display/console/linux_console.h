// What the tools ask of a Linux virtual console: which one the terminal is,
// whether it is the one on the screen, which symbols its font has, and its
// text, saved to be given back (the console has no alternate screen).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace kvt {

// The number of the virtual console tty_fd is (1 for /dev/tty1), 0 where it
// is not one.
int console_number(int tty_fd);

// Whether console vt is the one on the screen now and shows text (not
// another program's graphics).
bool console_shown(int tty_fd, int vt);

// The Unicode symbols the font of the console on tty_fd has glyphs for, in
// no particular order; nothing where the console does not say.
std::optional<std::vector<char32_t>> font_symbols(int tty_fd);

// Console vt's text, attributes and cursor (/dev/vcsaN), read where the
// user may read and write them.
class SavedText {
 public:
  static std::unique_ptr<SavedText> save(int vt);
  ~SavedText();
  SavedText(const SavedText&) = delete;
  SavedText& operator=(const SavedText&) = delete;

  // Writes the saved text and cursor back. False where the console's size
  // is no longer the saved one, or the write fails. Async-signal-safe.
  bool restore() const noexcept;
  // Reads the text again (after the tool was stopped and continued). A
  // console of another size is not saved until the next resave. Async-signal-safe.
  void resave() noexcept;

 private:
  SavedText(int fd, std::vector<std::uint8_t> bytes) : fd_(fd), bytes_(std::move(bytes)) {}
  int fd_;
  std::vector<std::uint8_t> bytes_;  // fixed in size once read
  std::atomic<bool> valid_{true};
};

// Tells when the console on the screen changes: fd() turns POLLPRI when it
// does, and changed() then acknowledges it.
class ConsoleSwitchWatch {
 public:
  static std::unique_ptr<ConsoleSwitchWatch> open();
  ~ConsoleSwitchWatch();
  ConsoleSwitchWatch(const ConsoleSwitchWatch&) = delete;
  ConsoleSwitchWatch& operator=(const ConsoleSwitchWatch&) = delete;

  int fd() const { return fd_; }
  void changed();

 private:
  explicit ConsoleSwitchWatch(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace kvt
