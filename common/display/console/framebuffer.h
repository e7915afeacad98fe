// The 320x200 screen as real pixels in a Linux framebuffer device: the
// pixel arithmetic as pure functions, and the device that takes them.
// Drawing goes through write calls only and the console is never put in
// graphics mode, so a viewer killed at any moment leaves at worst a picture
// that the console's next output paints over.
#pragma once

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "display/vga_palette.h"
#include "screen.h"

// The kernel's own description of a framebuffer (<linux/fb.h>).
struct fb_var_screeninfo;
struct fb_fix_screeninfo;

namespace kvt {

// Where one colour channel sits in a pixel value.
struct ChannelField {
  int offset = 0;
  int length = 0;
};

// A packed true-colour format, as the framebuffer's screen info gives it,
// and the order in which the bytes of one pixel value lie in memory: a
// framebuffer holds them in the machine's order, as its driver does (the
// screen info has no word on it).
struct PixelFormat {
  int bits_per_pixel = 32;
  ChannelField red, green, blue;
  std::endian byte_order = std::endian::native;
  int bytes_per_pixel() const { return bits_per_pixel / 8; }
};

// The value of one pixel of colour c: each 8-bit channel cut to the field's
// length (its top bits) and moved to the field's offset.
std::uint32_t pack_pixel(const PixelFormat& format, Rgb c);

// The largest integer scale at which the screen fits width x height
// pixels, 0 where it does not fit even at 1.
int choose_scale(int width, int height);

// Where the picture goes in a framebuffer's memory: its rows of row_bytes,
// stride bytes apart, the first at offset.
struct FramebufferPlacement {
  PixelFormat format;
  int scale = 0;
  std::size_t offset = 0;
  std::size_t stride = 0;
  std::size_t row_bytes = 0;
  std::size_t rows = 0;
};

// The screen at the largest integer scale that fits the visible area the
// screen info describes, at that area's top left (where the device is
// panned to), in the framebuffer's pixel format. Nothing where the mode is
// not one this draws (packed true colour of 16, 24 or 32 bits, channels
// within the pixel, most significant bit first), the screen does not fit,
// or the picture would not lie within the device's memory.
std::optional<FramebufferPlacement> place_picture(const fb_var_screeninfo& var,
                                                  const fb_fix_screeninfo& fix);

// Draws the screen, each pixel a scale x scale square, into image: 200 *
// scale rows of line_length bytes, each pixel value's bytes in the format's
// byte order. Bytes right of the picture are set to black. image must hold
// 200 * scale * line_length bytes and line_length at least 320 * scale
// pixels.
void draw_scaled(const Screen& screen, const PixelFormat& format, int scale,
                 std::span<std::uint8_t> image, std::size_t line_length);

// The framebuffer device that shows a console.
class Framebuffer {
 public:
  // The framebuffer mapped to console vt (fb0 where the kernel does not
  // say), opened for writing; nullptr where it cannot be written.
  static std::unique_ptr<Framebuffer> open_for_console(int vt);
  ~Framebuffer();
  Framebuffer(const Framebuffer&) = delete;
  Framebuffer& operator=(const Framebuffer&) = delete;

  // Makes the picture of the screen for the top left of the visible area
  // at the largest scale that fits, and writes nothing yet. False where the
  // mode is not one this draws (packed true colour of 16, 24 or 32 bits) or
  // the screen does not fit.
  bool compose(const Screen& screen);

  // Writes what compose() made, in one write so that it appears at once.
  bool write() const;

  // Blacks out the area the last compose() laid out, where the last write
  // went. Async-signal-safe.
  void clear() const noexcept;

  // Has the kernel paint the console now on the screen again from its own
  // text, over whatever was written into the framebuffer (setting the mode
  // the device has already does that and changes nothing else).
  // Async-signal-safe.
  void repaint_console() const noexcept;

 private:
  explicit Framebuffer(int fd) : fd_(fd) {}
  int fd_;
  std::vector<std::uint8_t> image_;
  std::vector<std::uint8_t> zeros_;  // one row, for clear()
  // The drawn area; written before the pixels so a signal finds it whole.
  std::size_t drawn_offset_ = 0;
  std::size_t drawn_row_bytes_ = 0;
  std::size_t drawn_stride_ = 0;
  std::atomic<int> drawn_rows_{0};
};

}  // namespace kvt
