/*
 * Turns pictures from several sources into plain RGB and looks for the emulated screen in them.
 * The parsers answer input they refuse with an empty image, which callers test for. Finding the
 * screen means comparing bounding boxes of whatever is not background, which yields a scale and an
 * origin, and then checking each pixel at that place. The waiting loop repeats this on fresh
 * screenshots until the match is exact or patience runs out, and then gathers evidence for the
 * failure message.
 */
#include "rgb_image.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "machine_speed.h"
#include "run_program.h"

namespace kvt::test {
namespace {

bool near(Rgb a, Rgb b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.b - b.b) <= tolerance;
}

std::string text(Rgb c) {
  return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
}

// Starts inside out, so the first add sets all four edges; x1 below zero means nothing was added.
struct Box {
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;  // inclusive
  bool empty() const { return x1 < 0; }
  void add(int x, int y) {
    x0 = std::min(x0, x);
    y0 = std::min(y0, y);
    x1 = std::max(x1, x);
    y1 = std::max(y1, y);
  }
};

}  // namespace

// Each image pixel looks up its source by integer division, so at scale 2 columns 4 and 5 both
// show screen column 2.
RgbImage scaled_screen(const Screen& screen, int scale) {
  RgbImage image;
  image.width = static_cast<int>(Screen::width) * scale;
  image.height = static_cast<int>(Screen::height) * scale;
  image.rgb.resize(static_cast<std::size_t>(image.width) * image.height * 3);
  std::uint8_t* p = image.rgb.data();
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const Rgb c = vga_palette()[screen.pixel(x / scale, y / scale)];
      *p++ = c.r;
      *p++ = c.g;
      *p++ = c.b;
    }
  }
  return image;
}

RgbImage parse_ppm(const std::string& bytes) {
  // "P6", width, height and maxval, each after white space, then one
  // white-space byte and the pixels.
  std::size_t at = 0;
  // Reads one number and leaves at just behind its last digit; -1 means no digit was there, which
  // the size and maxval checks then refuse.
  auto field = [&]() -> long {
    while (at < bytes.size() &&
           (bytes[at] == ' ' || bytes[at] == '\n' || bytes[at] == '\t' || bytes[at] == '\r'))
      ++at;
    long v = 0;
    std::size_t start = at;
    // Stopping once v reaches a million keeps it from overflowing: 12345678 is read as 1234567,
    // and the 8 is left for the next field.
    while (at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9' && v < 1'000'000)
      v = v * 10 + (bytes[at++] - '0');
    return at > start ? v : -1;
  };
  if (bytes.compare(0, 2, "P6") != 0) return {};
  at = 2;
  const long w = field(), h = field(), maxval = field();
  if (w <= 0 || h <= 0 || maxval != 255 || at >= bytes.size()) return {};
  // Exactly one byte is skipped, because the first pixel bytes may themselves have the value of
  // white space.
  ++at;
  const std::size_t size = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3;
  // Since at is within the string by now, the subtraction cannot wrap. Bytes after the pixels are
  // ignored.
  if (bytes.size() - at < size) return {};
  RgbImage image;
  image.width = static_cast<int>(w);
  image.height = static_cast<int>(h);
  image.rgb.assign(bytes.begin() + static_cast<long>(at),
                   bytes.begin() + static_cast<long>(at + size));
  return image;
}

RgbImage parse_xwd(const std::string& bytes) {
  // The header: 25 big-endian 32-bit fields, then the window's name up to
  // header_size, then ncolors colour entries of 12 bytes, then the rows.
  auto field = [&](std::size_t i) -> std::uint32_t {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + 4 * i;
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
  };
  // Must come before the first use of field, which does no bounds check; the 25 fields take these
  // 100 bytes.
  if (bytes.size() < 100) return {};
  const std::uint32_t header_size = field(0), version = field(1), format = field(2);
  const std::uint32_t width = field(4), height = field(5), byte_order = field(7);
  const std::uint32_t bits_per_pixel = field(11), bytes_per_line = field(12);
  const std::uint32_t visual_class = field(13), ncolors = field(19);
  const std::uint32_t masks[3] = {field(14), field(15), field(16)};
  // With some clients on the screen xwd takes the root's visual as
  // DirectColor and packs three bytes a pixel.
  constexpr std::uint32_t zpixmap = 2, true_colour = 4, direct_colour = 5;
  if (version != 7 || format != zpixmap) return {};
  if (visual_class != true_colour && visual_class != direct_colour) return {};
  if (bits_per_pixel != 32 && bits_per_pixel != 24) return {};
  if (width == 0 || height == 0 || width > 16384 || height > 16384) return {};
  const std::size_t pixel_bytes = bits_per_pixel / 8;
  // Rows may be padded, so a line can be longer than its pixels but not shorter.
  if (bytes_per_line < width * pixel_bytes) return {};
  // Summed as std::size_t, so that large header values do not wrap at 32 bits on a 64-bit system
  // and slip past the length check below.
  const std::size_t data = std::size_t{header_size} + std::size_t{ncolors} * 12;
  if (bytes.size() < data || bytes.size() - data < std::size_t{bytes_per_line} * height) return {};

  int shift[3];
  for (int c = 0; c < 3; ++c) {
    // __builtin_ctz is undefined for zero, so an empty mask has to be turned away first.
    if (masks[c] == 0) return {};
    // The mask's lowest set bit tells how far to shift: 0xFF0000 gives 16, which brings that
    // channel down to 0 to 255.
    shift[c] = __builtin_ctz(masks[c]);
  }
  RgbImage image;
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  image.rgb.resize(std::size_t{width} * height * 3);
  std::uint8_t* out = image.rgb.data();
  for (std::uint32_t y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const unsigned char*>(bytes.data()) + data +
                      std::size_t{y} * bytes_per_line;
    for (std::uint32_t x = 0; x < width; ++x) {
      const unsigned char* p = row + x * pixel_bytes;
      std::uint32_t v = 0;
      // Byte order 0 puts the least significant byte first: the bytes 10 20 30 (hex) become
      // 0x302010, and with any other order 0x102030.
      for (std::size_t k = 0; k < pixel_bytes; ++k)
        v |= std::uint32_t{p[k]} << (8 * (byte_order == 0 ? k : pixel_bytes - 1 - k));
      for (int c = 0; c < 3; ++c) *out++ = static_cast<std::uint8_t>((v & masks[c]) >> shift[c]);
    }
  }
  return image;
}

RgbImage read_with_imagemagick(const std::string& source, const std::string& work_dir,
                               std::string& error) {
  // ImageMagick 6 writes palette images it read from sixel as black to
  // PPM; through its PNG encoder the colours come out right.
  const std::string png = work_dir + "/imagemagick-read.png";
  ProgramRun run;
  run.argv = {"/usr/bin/convert", source, "png:" + png};
  ProgramResult to_png = run_program(run);
  // Without the PNG there is nothing for the second run to read, so the error is reported here
  // with what convert said.
  if (to_png.exit_status != 0) {
    error = "convert " + source + " failed: " + to_png.err;
    return {};
  }
  run.argv = {"/usr/bin/convert", "png:" + png, "-alpha", "off", "-depth", "8", "ppm:-"};
  ProgramResult to_ppm = run_program(run);
  // The second run is judged by its output alone: whatever does not parse as a PPM is the failure.
  RgbImage image = parse_ppm(to_ppm.out);
  if (image.empty()) error = "convert gave no PPM for " + source + ": " + to_ppm.err;
  return image;
}

// Compares at a place the caller already knows, so found is always set, even if every pixel
// differs. The origin may be negative or the screen may run off the image; pixels that fall
// outside count as mismatches.
ScreenMatch compare_screen(const RgbImage& image, int x, int y, const Screen& screen, int scale,
                           int tolerance) {
  ScreenMatch m;
  m.found = true;
  m.x = x;
  m.y = y;
  m.scale = scale;
  const int w = static_cast<int>(Screen::width) * scale,
            h = static_cast<int>(Screen::height) * scale;
  for (int sy = 0; sy < h; ++sy) {
    for (int sx = 0; sx < w; ++sx) {
      const std::uint8_t index = screen.pixel(sx / scale, sy / scale);
      const Rgb want = vga_palette()[index];
      const int ix = x + sx, iy = y + sy;
      const bool inside = ix >= 0 && iy >= 0 && ix < image.width && iy < image.height;
      if (inside && near(image.at(ix, iy), want, tolerance)) continue;
      // Only five misses are described, but all are counted.
      if (++m.mismatches <= 5) {
        m.first_misses.push_back("screen pixel (" + std::to_string(sx / scale) + "," +
                                 std::to_string(sy / scale) + ") colour " + std::to_string(index) +
                                 " " + text(want) + " shows as " +
                                 (inside ? text(image.at(ix, iy)) : "nothing (outside)") + " at (" +
                                 std::to_string(ix) + "," + std::to_string(iy) + ")");
      }
    }
  }
  return m;
}

// Both boxes use the same background and tolerance, so they should outline the same part of the
// picture. If the screen's box spans columns 10 to 109 and the image's 230 to 429, the scale is
// 200 / 100 = 2 and the origin 230 - 10 * 2 = 210. Anything else in the image that is not
// background widens its box and spoils the match.
ScreenMatch find_screen(const RgbImage& image, const Screen& screen, Rgb background,
                        int tolerance) {
  Box source, shown;
  for (int y = 0; y < static_cast<int>(Screen::height); ++y)
    for (int x = 0; x < static_cast<int>(Screen::width); ++x)
      if (!near(vga_palette()[screen.pixel(x, y)], background, tolerance)) source.add(x, y);
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      if (!near(image.at(x, y), background, tolerance)) shown.add(x, y);
  ScreenMatch none;
  // A screen that is all background has no outline to locate, so it is never found.
  if (source.empty() || shown.empty()) return none;
  const int source_width = source.x1 - source.x0 + 1, shown_width = shown.x1 - shown.x0 + 1;
  const int source_height = source.y1 - source.y0 + 1, shown_height = shown.y1 - shown.y0 + 1;
  // This also refuses a picture smaller than the source, since 50 % 100 is 50, so the scale below
  // is at least 1.
  if (shown_width % source_width != 0) return none;
  const int scale = shown_width / source_width;
  if (shown_height != source_height * scale) return none;
  return compare_screen(image, shown.x0 - source.x0 * scale, shown.y0 - source.y0 * scale, screen,
                        scale, tolerance);
}

std::string describe(const ScreenMatch& m) {
  std::string s = !m.found ? "the screen's pixels are nowhere to be seen at any integer scale"
                           : "screen at (" + std::to_string(m.x) + "," + std::to_string(m.y) +
                                 ") scale " + std::to_string(m.scale) + ": " +
                                 std::to_string(m.mismatches) + " pixels differ";
  for (const std::string& miss : m.first_misses) s += "\n  " + miss;
  return s;
}

// A scale of 0 accepts any scale. At least one screenshot is taken however short the timeout,
// because patience is asked only after a failed try.
ScreenMatch wait_for_screen(const std::function<RgbImage(std::string& error)>& screenshot,
                            const Screen& screen, int scale, int timeout_ms) {
  using Clock = std::chrono::steady_clock;
  Patience patience(timeout_ms);
  RgbImage shot;
  ScreenMatch m;
  std::string error;
  for (;;) {
    shot = screenshot(error);
    if (!shot.empty()) {
      // Replaces the result of the previous try, so the misses reported at the end come from the
      // last screenshot that was not empty.
      m = find_screen(shot, screen);
      if (m.exact() && (scale == 0 || m.scale == scale)) return m;
    }
    if (patience.over()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Put in front so that describe() prints the wait before the single pixels.
  m.first_misses.insert(m.first_misses.begin(), "waited " + patience.waited() + " for the picture");
  if (!shot.empty()) {
    // Kept outside the test's folders, which go at its end.
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("kvt-screenshot-" + std::to_string(getpid()) + "-" +
                               std::to_string(Clock::now().time_since_epoch().count()) + ".png"))
                                 .string();
    if (save_png(shot, path)) m.first_misses.push_back("the last screenshot: " + path);
  } else {
    m.first_misses.push_back("no screenshot: " + error);
  }
  // Reached with an exact match only when its scale was not the one asked for, so the note names
  // the scale that was seen.
  if (m.exact()) m.first_misses.push_back("but at scale " + std::to_string(m.scale));
  return m;
}

// Feeds convert a PPM on its standard input: the header that parse_ppm would accept, then the raw
// pixel bytes. The result says only whether convert succeeded.
bool save_png(const RgbImage& image, const std::string& path) {
  ProgramRun run;
  run.argv = {"/usr/bin/convert", "ppm:-", "png:" + path};
  run.input = "P6\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n255\n";
  run.input.append(image.rgb.begin(), image.rgb.end());
  return run_program(run).exit_status == 0;
}

}  // namespace kvt::test
