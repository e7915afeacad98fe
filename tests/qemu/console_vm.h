// A real Linux console to test on: Debian's kernel in QEMU with the bochs
// display, a shell on the serial port to drive it, and the monitor to take
// screenshots and press keys.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "display/vga_palette.h"
#include "support/temp_dir.h"

namespace kvt::test {

struct Image {
  int width = 0;
  int height = 0;
  std::vector<Rgb> pixels;
  std::size_t index(int x, int y) const {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
           static_cast<std::size_t>(x);
  }
  const Rgb& at(int x, int y) const { return pixels[index(x, y)]; }
  Rgb& at(int x, int y) { return pixels[index(x, y)]; }
  bool operator==(const Image&) const = default;
};

// A console font as the guest's console holds it.
struct ConsoleFont {
  int width = 0;
  int height = 0;
  std::vector<std::vector<std::uint32_t>> glyphs;  // rows, the leftmost pixel in bit width-1
  std::vector<std::pair<char32_t, int>> unicode;   // symbol, glyph
  std::optional<int> glyph_of(char32_t symbol) const;
};

class ConsoleVm {
 public:
  // Boots with these words added to the kernel's command line; fails the
  // test where the guest does not come up.
  explicit ConsoleVm(const std::string& kernel_args = "");
  ~ConsoleVm();
  ConsoleVm(const ConsoleVm&) = delete;
  ConsoleVm& operator=(const ConsoleVm&) = delete;

  bool ready() const { return ready_; }
  // A wait of idle_ms on an idle machine, stretched by how much slower this
  // guest booted than it does there: on a loaded machine the emulated
  // processor runs slower, and every wait on the guest with it.
  int scaled(int idle_ms) const;
  // How many times slower than on an idle machine the guest booted (at least 1).
  double slowness() const { return slowness_; }
  // Runs a command in the guest's serial shell; its output, or nothing
  // where it did not finish in time (timeout_ms, scaled).
  std::optional<std::string> run(const std::string& command, int timeout_ms = 20000);
  // Writes bytes to the file name in the guest's folder, through the serial
  // shell (in base64 lines short enough for it); false where a step failed.
  bool send_file(const std::vector<std::uint8_t>& bytes, const std::string& name);
  Image screenshot();
  void sendkey(const std::string& key);
  ConsoleFont font();

 private:
  std::optional<std::string> read_until(const std::string& marker, int timeout_ms);
  // Sends the command (unless only the prompt is awaited) and reads to the next prompt.
  std::string monitor(const std::string& command, bool send = true);

  TempDir dir_;
  int pid_ = -1;
  int to_guest_ = -1;
  int from_guest_ = -1;
  int monitor_ = -1;
  std::string pending_;
  int commands_ = 0;
  double slowness_ = 1;
  bool ready_ = false;
};

}  // namespace kvt::test
