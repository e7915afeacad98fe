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

// A console's size in cells and where its cursor stands.
struct ConsoleText {
  int rows = 0;
  int cols = 0;
  int cursor_col = 0;
  int cursor_row = 0;
};

// Where saved text goes on a console of rows x cols, which may be another
// size than the saved one: as the kernel keeps the text of a console it
// resizes, from the top left, each line cut to the width, and where the
// cursor's line would fall below the last one, the lines above it dropped
// instead, so that the cursor stays on the screen.
struct TextPlacement {
  int first_row = 0;  // the saved line on the console's top line
  int rows = 0;       // how many saved lines are written
  int cols = 0;       // how many cells of each
  int cursor_col = 0;
  int cursor_row = 0;
};
TextPlacement place_saved_text(const ConsoleText& saved, int rows, int cols);

// One cell of a console's text as the kernel keeps it (its glyph in the low
// byte, its colours above), read under a font of from_glyphs glyphs and
// written under one of to_glyphs: the colours move up one bit to make room
// for the ninth glyph bit of a font of 512, and down again, as the kernel
// moves the text on the screen when it loads such a font. A count of 0
// (not known) changes nothing.
std::uint16_t cell_for_glyphs(std::uint16_t cell, int from_glyphs, int to_glyphs);

// Console vt's text, attributes and cursor (/dev/vcsaN), read where the
// user may read and write them; tty_fd is the console's terminal, which
// tells its size.
class SavedText {
 public:
  static std::unique_ptr<SavedText> save(int tty_fd, int vt);
  ~SavedText();
  SavedText(const SavedText&) = delete;
  SavedText& operator=(const SavedText&) = delete;

  // Writes the saved text and cursor back, laid out for the console's size
  // now (place_saved_text) and its font's glyph count now
  // (cell_for_glyphs). False where the console does not say its size, the
  // text could not be read, or the write fails. Async-signal-safe.
  bool restore() const noexcept;
  // Reads the text again (after the tool was stopped and continued). Text
  // of a console grown larger than at the first save is not kept, and
  // restore() then gives nothing back. Async-signal-safe.
  void resave() noexcept;

 private:
  SavedText(int tty_fd, int fd, std::vector<std::uint8_t> bytes)
      : tty_fd_(tty_fd), fd_(fd), bytes_(std::move(bytes)) {}
  // Reads the text of a console of the size tty_fd tells, if it fits.
  bool read_text() noexcept;
  int tty_fd_;
  int fd_;
  // The vcsa header and cells; the size of the first save, fixed.
  std::vector<std::uint8_t> bytes_;
  ConsoleText text_;
  int glyphs_ = 0;  // the glyph count of the console's font when read
  std::atomic<bool> valid_{false};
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
