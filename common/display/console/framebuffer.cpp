#include "display/console/framebuffer.h"

#include <fcntl.h>
#include <linux/fb.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <limits>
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

bool fits_field(const fb_bitfield& f, int bits) {
  const auto b = static_cast<unsigned>(bits);
  return f.length > 0 && f.length <= 16 && f.offset < b && f.length <= b - f.offset;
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

std::optional<FramebufferPlacement> place_picture(const fb_var_screeninfo& var,
                                                  const fb_fix_screeninfo& fix) {
  const int bits = static_cast<int>(var.bits_per_pixel);
  if (fix.type != FB_TYPE_PACKED_PIXELS || fix.visual != FB_VISUAL_TRUECOLOR || var.nonstd != 0 ||
      (bits != 16 && bits != 24 && bits != 32))
    return std::nullopt;
  if (!fits_field(var.red, bits) || !fits_field(var.green, bits) || !fits_field(var.blue, bits) ||
      var.red.msb_right != 0 || var.green.msb_right != 0 || var.blue.msb_right != 0)
    return std::nullopt;
  FramebufferPlacement p;
  p.format = {bits,
              {static_cast<int>(var.red.offset), static_cast<int>(var.red.length)},
              {static_cast<int>(var.green.offset), static_cast<int>(var.green.length)},
              {static_cast<int>(var.blue.offset), static_cast<int>(var.blue.length)}};
  constexpr unsigned most = std::numeric_limits<int>::max();
  if (var.xres > most || var.yres > most) return std::nullopt;
  p.scale = choose_scale(static_cast<int>(var.xres), static_cast<int>(var.yres));
  if (p.scale == 0) return std::nullopt;

  // In 64 bits, checked in an order that the screen info's 32-bit numbers
  // cannot overflow; once within the device's memory, all fits a size_t.
  const std::uint64_t bpp = static_cast<std::uint64_t>(bits / 8);
  const std::uint64_t line = fix.line_length;
  const std::uint64_t row_bytes = Screen::width * static_cast<std::uint64_t>(p.scale) * bpp;
  const std::uint64_t rows = Screen::height * static_cast<std::uint64_t>(p.scale);
  const std::uint64_t left = var.xoffset * bpp;
  // A row must end within its line, or it would go on in the next one.
  if (left + row_bytes > line) return std::nullopt;
  const std::uint64_t offset = var.yoffset * line + left;
  if (offset > fix.smem_len || offset + (rows - 1) * line + row_bytes > fix.smem_len)
    return std::nullopt;
  p.offset = static_cast<std::size_t>(offset);
  p.stride = static_cast<std::size_t>(line);
  p.row_bytes = static_cast<std::size_t>(row_bytes);
  p.rows = static_cast<std::size_t>(rows);
  return p;
}

void draw_scaled(const Screen& screen, const PixelFormat& format, int scale,
                 std::span<std::uint8_t> image, std::size_t line_length) {
  const std::size_t bpp = static_cast<std::size_t>(format.bytes_per_pixel());
  const std::size_t s = static_cast<std::size_t>(scale);
  // Each colour's bytes as they lie in memory, in the format's byte order.
  std::array<std::array<std::uint8_t, 4>, 256> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const std::uint32_t v = pack_pixel(format, vga_palette()[i]);
    for (std::size_t b = 0; b < bpp; ++b) {
      const std::size_t shift = format.byte_order == std::endian::big ? bpp - 1 - b : b;
      bytes[i][b] = static_cast<std::uint8_t>(v >> (8 * shift));
    }
  }

  std::fill(image.begin(), image.end(), 0);
  for (std::size_t y = 0; y < Screen::height; ++y) {
    std::uint8_t* first = image.data() + y * s * line_length;
    std::uint8_t* out = first;
    for (std::size_t x = 0; x < Screen::width; ++x) {
      const std::uint8_t* pixel = bytes[screen.pixel(x, y)].data();
      for (std::size_t k = 0; k < s; ++k) out = std::copy(pixel, pixel + bpp, out);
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
  const std::optional<FramebufferPlacement> p = place_picture(var, fix);
  if (!p) return false;
  image_.resize(p->rows * p->stride);
  draw_scaled(screen, p->format, p->scale, image_, p->stride);
  // What clear() may black out: the rows' picture part only, so that a
  // hidden part of the memory is never touched.
  drawn_rows_ = 0;
  if (zeros_.size() < p->row_bytes) zeros_.assign(p->row_bytes, 0);
  drawn_offset_ = p->offset;
  drawn_row_bytes_ = p->row_bytes;
  drawn_stride_ = p->stride;
  drawn_rows_ = static_cast<int>(p->rows);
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
