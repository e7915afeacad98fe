#include "display/console/framebuffer.h"

#include <fcntl.h>
#include <linux/fb.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string>

#include "display/pixel_scale.h"
#include "system/write_all.h"

namespace kvt {
namespace {

std::uint32_t channel(std::uint8_t value, ChannelField f) {
  if (f.length <= 0) return 0;
  std::uint32_t v = f.length >= 8 ? static_cast<std::uint32_t>(value) << (f.length - 8)
                                  : static_cast<std::uint32_t>(value) >> (8 - f.length);
  return v << f.offset;
}

bool fits_field(ChannelField f, int bits) {
  return f.length > 0 && f.length <= 16 && f.offset >= 0 && f.offset + f.length <= bits;
}

}  // namespace

std::uint32_t pack_pixel(const PixelFormat& format, Rgb c) {
  return channel(c.r, format.red) | channel(c.g, format.green) | channel(c.b, format.blue);
}

int choose_scale(int width, int height) {
  // The same rule as a terminal's image, with the framebuffer's size as the
  // window, which is always known here.
  if (width <= 0 || height <= 0) return 0;
  return pixel_scale({width, height}, {});
}

void draw_scaled(const Screen& screen, const PixelFormat& format, int scale,
                 std::span<std::uint8_t> image, std::size_t line_length) {
  const std::size_t bpp = static_cast<std::size_t>(format.bytes_per_pixel());
  const std::size_t s = static_cast<std::size_t>(scale);
  std::array<std::uint32_t, 256> values;
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = pack_pixel(format, vga_palette()[i]);

  std::fill(image.begin(), image.end(), 0);
  for (std::size_t y = 0; y < Screen::height; ++y) {
    std::uint8_t* first = image.data() + y * s * line_length;
    std::uint8_t* out = first;
    for (std::size_t x = 0; x < Screen::width; ++x) {
      const std::uint32_t v = values[screen.pixel(x, y)];
      for (std::size_t k = 0; k < s; ++k) {
        for (std::size_t b = 0; b < bpp; ++b) *out++ = static_cast<std::uint8_t>(v >> (8 * b));
      }
    }
    // The other rows of this band are copies of the first.
    for (std::size_t k = 1; k < s; ++k) std::copy(first, out, first + k * line_length);
  }
}

std::unique_ptr<Framebuffer> Framebuffer::open_for_console(int vt) {
  unsigned number = 0;
  int probe = open("/dev/fb0", O_RDONLY | O_CLOEXEC);
  if (probe >= 0) {
    fb_con2fbmap map{};
    map.console = static_cast<__u32>(vt);
    if (ioctl(probe, FBIOGET_CON2FBMAP, &map) == 0) number = map.framebuffer;
    close(probe);
  }
  std::string path = "/dev/fb" + std::to_string(number);
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return nullptr;
  return std::unique_ptr<Framebuffer>(new Framebuffer(fd));
}

Framebuffer::~Framebuffer() { close(fd_); }

bool Framebuffer::compose(const Screen& screen) {
  fb_var_screeninfo var{};
  fb_fix_screeninfo fix{};
  if (ioctl(fd_, FBIOGET_VSCREENINFO, &var) != 0 || ioctl(fd_, FBIOGET_FSCREENINFO, &fix) != 0)
    return false;
  const int bits = static_cast<int>(var.bits_per_pixel);
  if (fix.type != FB_TYPE_PACKED_PIXELS || fix.visual != FB_VISUAL_TRUECOLOR || var.nonstd != 0 ||
      (bits != 16 && bits != 24 && bits != 32))
    return false;
  PixelFormat format{bits,
                     {static_cast<int>(var.red.offset), static_cast<int>(var.red.length)},
                     {static_cast<int>(var.green.offset), static_cast<int>(var.green.length)},
                     {static_cast<int>(var.blue.offset), static_cast<int>(var.blue.length)}};
  if (!fits_field(format.red, bits) || !fits_field(format.green, bits) ||
      !fits_field(format.blue, bits))
    return false;
  const int scale = choose_scale(static_cast<int>(var.xres), static_cast<int>(var.yres));
  const std::size_t line = fix.line_length;
  const std::size_t bpp = static_cast<std::size_t>(format.bytes_per_pixel());
  const std::size_t row_bytes = Screen::width * static_cast<std::size_t>(scale) * bpp;
  const std::size_t rows = Screen::height * static_cast<std::size_t>(scale);
  const std::size_t offset = var.yoffset * line + var.xoffset * bpp;
  if (scale == 0 || line < row_bytes || offset + (rows - 1) * line + row_bytes > fix.smem_len)
    return false;

  image_.resize(rows * line);
  draw_scaled(screen, format, scale, image_, line);
  // What clear() may black out: the rows' picture part only, so that a
  // hidden part of the memory is never touched.
  drawn_rows_ = 0;
  if (zeros_.size() < row_bytes) zeros_.assign(row_bytes, 0);
  drawn_offset_ = static_cast<long>(offset);
  drawn_row_bytes_ = row_bytes;
  drawn_stride_ = line;
  drawn_rows_ = static_cast<int>(rows);
  return true;
}

bool Framebuffer::write() const {
  const int rows = drawn_rows_.load();
  if (rows == 0) return false;
  // The last row stops at the picture's edge.
  return pwrite_all(fd_, image_.data(),
                    static_cast<std::size_t>(rows - 1) * drawn_stride_ + drawn_row_bytes_,
                    static_cast<off_t>(drawn_offset_));
}

void Framebuffer::clear() const noexcept {
  const int rows = drawn_rows_.load();
  for (int r = 0; r < rows; ++r) {
    off_t at = static_cast<off_t>(drawn_offset_) +
               static_cast<off_t>(r) * static_cast<off_t>(drawn_stride_);
    if (!pwrite_all(fd_, zeros_.data(), drawn_row_bytes_, at)) return;
  }
}

void Framebuffer::repaint_console() const noexcept {
  // The screen info exactly as the device holds it: the mode is then not
  // set again, but the console on the screen is painted anew.
  fb_var_screeninfo var{};
  if (ioctl(fd_, FBIOGET_VSCREENINFO, &var) == 0) ioctl(fd_, FBIOPUT_VSCREENINFO, &var);
}

}  // namespace kvt
