#include "display/console/linux_console.h"

#include <fcntl.h>
#include <linux/kd.h>
#include <linux/vt.h>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "system/write_all.h"

namespace kvt {
namespace {

constexpr unsigned tty_major = 4;
constexpr unsigned last_console = 63;

// The size of a console's vcsa contents: a header of rows, columns and the
// cursor's column and row, then a character and an attribute byte a cell.
std::size_t vcsa_size(const std::uint8_t header[4]) {
  return 4 + 2 * static_cast<std::size_t>(header[0]) * header[1];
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

std::unique_ptr<SavedText> SavedText::save(int vt) {
  std::string path = "/dev/vcsa" + std::to_string(vt);
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return nullptr;
  std::uint8_t header[4];
  if (!pread_all(fd, header, sizeof header, 0)) {
    close(fd);
    return nullptr;
  }
  // The header's sizes stop at 255: a console that may be larger cannot
  // be laid out from them.
  if (header[0] == 255 || header[1] == 255) {
    close(fd);
    return nullptr;
  }
  std::vector<std::uint8_t> bytes(vcsa_size(header));
  if (!pread_all(fd, bytes.data(), bytes.size(), 0) || vcsa_size(bytes.data()) != bytes.size()) {
    close(fd);
    return nullptr;
  }
  return std::unique_ptr<SavedText>(new SavedText(fd, std::move(bytes)));
}

SavedText::~SavedText() { close(fd_); }

bool SavedText::restore() const noexcept {
  if (!valid_.load()) return false;
  std::uint8_t header[4];
  if (!pread_all(fd_, header, sizeof header, 0) || header[0] != bytes_[0] || header[1] != bytes_[1])
    return false;
  return pwrite_all(fd_, bytes_.data(), bytes_.size(), 0);
}

void SavedText::resave() noexcept {
  valid_.store(false);
  std::uint8_t header[4];
  if (!pread_all(fd_, header, sizeof header, 0) || vcsa_size(header) != bytes_.size()) return;
  // The bytes now in store are only whole when the read succeeds.
  if (pread_all(fd_, bytes_.data(), bytes_.size(), 0) && bytes_[0] == header[0] &&
      bytes_[1] == header[1])
    valid_.store(true);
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
