#include "display/console/linux_console.h"

#include <fcntl.h>
#include <linux/kd.h>
#include <linux/vt.h>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "system/write_all.h"

namespace kvt {
namespace {

constexpr unsigned tty_major = 4;
constexpr unsigned last_console = 63;

// A console's vcsa contents: a header of rows, columns (both at most 255)
// and the cursor's column and row, then a character and an attribute byte
// a cell, row by row.
constexpr std::size_t vcsa_header = 4;

// The console's size as its terminal tells it, which unlike the vcsa
// header has no limit of 255.
bool console_size(int tty_fd, int& rows, int& cols) noexcept {
  winsize ws{};
  if (ioctl(tty_fd, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) return false;
  rows = ws.ws_row;
  cols = ws.ws_col;
  return true;
}

// 256 or 512; 0 where the console does not say. Asked without room for
// the glyphs, the kernel tells their number alone.
int glyph_count(int tty_fd) noexcept {
  console_font_op op{};
  op.op = KD_FONT_OP_GET;
  op.width = 32;
  op.height = 32;
  op.charcount = 512;
  op.data = nullptr;
  return ioctl(tty_fd, KDFONTOP, &op) == 0 ? static_cast<int>(op.charcount) : 0;
}

std::size_t cell_offset(int row, int cols) {
  return vcsa_header + 2 * static_cast<std::size_t>(row) * static_cast<std::size_t>(cols);
}

}  // namespace

int console_number(int tty_fd) {
  unsigned int dev = 0;
  if (ioctl(tty_fd, TIOCGDEV, &dev) != 0) return 0;
  if (major(dev) != tty_major || minor(dev) < 1 || minor(dev) > last_console) return 0;
  // A terminal emulator's pty never gets here; make sure it is a console
  // that answers console questions.
  int mode = 0;
  if (ioctl(tty_fd, KDGETMODE, &mode) != 0) return 0;
  return static_cast<int>(minor(dev));
}

bool console_shown(int tty_fd, int vt) {
  vt_stat st{};
  int mode = 0;
  return ioctl(tty_fd, VT_GETSTATE, &st) == 0 && st.v_active == vt &&
         ioctl(tty_fd, KDGETMODE, &mode) == 0 && mode == KD_TEXT;
}

std::optional<std::vector<char32_t>> font_symbols(int tty_fd) {
  std::vector<unipair> pairs(512);
  for (int attempt = 0; attempt < 3; ++attempt) {
    unimapdesc desc{};
    desc.entry_ct = static_cast<unsigned short>(pairs.size());
    desc.entries = pairs.data();
    if (ioctl(tty_fd, GIO_UNIMAP, &desc) == 0) {
      std::vector<char32_t> symbols;
      symbols.reserve(desc.entry_ct);
      for (std::size_t i = 0; i < desc.entry_ct && i < pairs.size(); ++i)
        symbols.push_back(pairs[i].unicode);
      return symbols;
    }
    // Too small: the kernel says how many entries there are.
    if (errno != ENOMEM || desc.entry_ct <= pairs.size()) return std::nullopt;
    pairs.resize(desc.entry_ct);
  }
  return std::nullopt;
}

TextPlacement place_saved_text(const ConsoleText& saved, int rows, int cols) {
  TextPlacement p;
  if (rows <= 0 || cols <= 0) return p;
  p.first_row = std::max(0, saved.cursor_row - (rows - 1));
  p.rows = std::clamp(saved.rows - p.first_row, 0, rows);
  p.cols = std::clamp(saved.cols, 0, cols);
  p.cursor_row = saved.cursor_row - p.first_row;
  p.cursor_col = std::min(saved.cursor_col, cols - 1);
  return p;
}

std::uint16_t cell_for_glyphs(std::uint16_t cell, int from_glyphs, int to_glyphs) {
  if (from_glyphs == 256 && to_glyphs == 512)
    return static_cast<std::uint16_t>((cell & 0xFF00) << 1 | (cell & 0xFF));
  if (from_glyphs == 512 && to_glyphs == 256)
    return static_cast<std::uint16_t>((cell & 0xFE00) >> 1 | (cell & 0xFF));
  return cell;
}

std::unique_ptr<SavedText> SavedText::save(int tty_fd, int vt) {
  int rows = 0, cols = 0;
  if (!console_size(tty_fd, rows, cols)) return nullptr;
  std::string path = "/dev/vcsa" + std::to_string(vt);
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return nullptr;
  auto text = std::unique_ptr<SavedText>(
      new SavedText(tty_fd, fd, std::vector<std::uint8_t>(cell_offset(rows, cols))));
  if (!text->read_text()) return nullptr;
  text->valid_.store(true);
  return text;
}

SavedText::~SavedText() { close(fd_); }

bool SavedText::read_text() noexcept {
  int rows = 0, cols = 0;
  if (!console_size(tty_fd_, rows, cols) || cell_offset(rows, cols) > bytes_.size()) return false;
  if (!pread_all(fd_, bytes_.data(), cell_offset(rows, cols), 0)) return false;
  // The header must agree with the terminal, or the console changed its
  // size in between.
  if (bytes_[0] != std::min(rows, 255) || bytes_[1] != std::min(cols, 255)) return false;
  text_ = {rows, cols, bytes_[2], bytes_[3]};
  glyphs_ = glyph_count(tty_fd_);
  return true;
}

bool SavedText::restore() const noexcept {
  int rows = 0, cols = 0;
  if (!valid_.load() || !console_size(tty_fd_, rows, cols)) return false;
  const TextPlacement p = place_saved_text(text_, rows, cols);
  const int glyphs = glyph_count(tty_fd_);
  for (int r = 0; r < p.rows; ++r) {
    const std::uint8_t* row = bytes_.data() + cell_offset(p.first_row + r, text_.cols);
    const auto at = static_cast<off_t>(cell_offset(r, cols));
    if (glyphs == glyphs_) {
      if (!pwrite_all(fd_, row, 2 * static_cast<std::size_t>(p.cols), at)) return false;
      continue;
    }
    // The cells are the kernel's 16-bit words, in the machine's order.
    std::uint16_t part[256];
    for (int c = 0; c < p.cols; c += 256) {
      const int n = std::min(256, p.cols - c);
      for (int k = 0; k < n; ++k) {
        std::memcpy(&part[k], row + 2 * static_cast<std::size_t>(c + k), 2);
        part[k] = cell_for_glyphs(part[k], glyphs_, glyphs);
      }
      if (!pwrite_all(fd_, part, 2 * static_cast<std::size_t>(n), at + off_t{2} * c)) return false;
    }
  }
  // The header's cursor bytes move the cursor; its sizes are not written.
  const std::uint8_t cursor[2] = {static_cast<std::uint8_t>(std::min(p.cursor_col, 255)),
                                  static_cast<std::uint8_t>(std::min(p.cursor_row, 255))};
  return pwrite_all(fd_, cursor, sizeof cursor, 2);
}

void SavedText::resave() noexcept {
  valid_.store(false);
  // The bytes now in store are only whole when the read succeeds.
  if (read_text()) valid_.store(true);
}

std::unique_ptr<ConsoleSwitchWatch> ConsoleSwitchWatch::open() {
  // The kernel notifies this attribute's readers when the console changes.
  int fd = ::open("/sys/class/tty/tty0/active", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  auto watch = std::unique_ptr<ConsoleSwitchWatch>(new ConsoleSwitchWatch(fd));
  watch->changed();
  return watch;
}

ConsoleSwitchWatch::~ConsoleSwitchWatch() { close(fd_); }

void ConsoleSwitchWatch::changed() {
  // Reading the attribute to the end arms the next notification.
  char text[32];
  lseek(fd_, 0, SEEK_SET);
  while (read(fd_, text, sizeof text) > 0) {
  }
}

}  // namespace kvt
