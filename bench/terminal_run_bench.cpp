// The viewer's whole run on terminals: from start to the picture in a real
// xterm against `cat` of the same bytes, side by side; from start to the
// first frame on a pty that answers the query at once against one that is
// not asked; and what deciding the profile costs where there is no terminal.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "display/terminal/terminal_display.h"
#include "display/vga_palette.h"
#include "font_format.h"
#include "quantile.h"
#include "support/sample_screens.h"
#include "support/scripted_terminal.h"
#include "support/temp_dir.h"
#include "support/xvfb_terminal.h"

namespace {

using kvt::bench::quantile;

using Clock = std::chrono::steady_clock;
namespace test = kvt::test;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The project's sample font as a KVT file in dir, named sample.kvt.
void write_sample_font(const test::TempDir& dir) {
  std::vector<std::uint8_t> raw = test::read_bytes(SAMPLE_FONT_PATH);
  auto header = kvt::header_bytes(kvt::FontHeader{});
  std::vector<std::uint8_t> file(header.size() + raw.size());
  std::copy(header.begin(), header.end(), file.begin());
  std::copy(raw.begin(), raw.end(), file.begin() + static_cast<long>(header.size()));
  test::write_bytes(dir / "sample.kvt", file);
}

// What xterm -ti vt340 at 200x80 cells of 6x13 answers the viewer's query
// (window operations are not allowed: the sixel limit is the window, the
// pty has the pixel size).
constexpr const char* xterm_answer = "\x1b[?2;0;1200;1040S\x1b[?63;1;2;4;6;9;15;16;22;28c";

// The screen of an Xvfb display as it keeps it in its file, mapped: looking
// costs no X request. (xwd takes some 60 ms for this screen, more than
// half of what is measured.)
class ScreenFile {
 public:
  explicit ScreenFile(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    if (fstat(fd, &st) == 0 && st.st_size > 100) {
      void* p = mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
      if (p != MAP_FAILED) {
        base_ = static_cast<const std::uint8_t*>(p);
        size_ = static_cast<std::size_t>(st.st_size);
      }
    }
    close(fd);
    if (base_ == nullptr) return;
    // The XWD header: big-endian 32-bit fields; the pixels follow the
    // header and its colour entries of 12 bytes.
    const std::uint32_t header = field(0), colours = field(19);
    width_ = field(4);
    height_ = field(5);
    lsb_first_ = field(7) == 0;
    line_ = field(12);
    for (int c = 0; c < 3; ++c) {
      mask_[c] = field(14 + static_cast<std::size_t>(c));
      shift_[c] = mask_[c] == 0 ? 0 : __builtin_ctz(mask_[c]);
    }
    pixels_ = std::size_t{header} + std::size_t{colours} * 12;
    if (field(11) != 32 || pixels_ + std::size_t{line_} * height_ > size_ || mask_[0] == 0)
      base_ = nullptr;
  }
  ~ScreenFile() {
    if (base_ != nullptr) munmap(const_cast<std::uint8_t*>(base_), size_);
  }
  ScreenFile(const ScreenFile&) = delete;
  ScreenFile& operator=(const ScreenFile&) = delete;

  bool usable() const { return base_ != nullptr; }
  // The whole screen as an image, to find the chart's place once.
  test::RgbImage image() const {
    return test::parse_xwd(std::string(reinterpret_cast<const char*>(base_), size_));
  }
  // Whether the screen shows the chart at (x, y) at scale, every pixel
  // within one of its colour; stops at the first that is not.
  bool shows(const kvt::Screen& chart, int x, int y, int scale) const {
    const auto s = static_cast<std::size_t>(scale);
    if (x < 0 || y < 0 || static_cast<std::size_t>(x) + kvt::Screen::width * s > width_ ||
        static_cast<std::size_t>(y) + kvt::Screen::height * s > height_)
      return false;
    const auto& palette = kvt::vga_palette();
    for (std::size_t sy = 0; sy < kvt::Screen::height * s; ++sy) {
      const std::uint8_t* row = base_ + pixels_ + (static_cast<std::size_t>(y) + sy) * line_ +
                                static_cast<std::size_t>(x) * 4;
      for (std::size_t sx = 0; sx < kvt::Screen::width * s; ++sx) {
        const std::uint8_t* p = row + sx * 4;
        const std::uint32_t v = lsb_first_
                                    ? std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 |
                                          std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24
                                    : std::uint32_t{p[3]} | std::uint32_t{p[2]} << 8 |
                                          std::uint32_t{p[1]} << 16 | std::uint32_t{p[0]} << 24;
        const kvt::Rgb& want = palette[chart.pixel(sx / s, sy / s)];
        const int want_rgb[3] = {want.r, want.g, want.b};
        for (int c = 0; c < 3; ++c) {
          const auto got = static_cast<int>((v & mask_[c]) >> shift_[c]);
          if (std::abs(got - want_rgb[c]) > 1) return false;
        }
      }
    }
    return true;
  }

 private:
  std::uint32_t field(std::size_t i) const {
    const std::uint8_t* p = base_ + 4 * i;
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
  }
  const std::uint8_t* base_ = nullptr;
  std::size_t size_ = 0, pixels_ = 0;
  std::uint32_t width_ = 0, height_ = 0, line_ = 0;
  bool lsb_first_ = true;
  std::uint32_t mask_[3] = {};
  int shift_[3] = {};
};

struct ChartPlace {
  int x = -1, y = -1;
};

// From starting an xterm that runs command until its screen shows the chart
// at scale 3 at place (the time of the look that saw it whole), looking
// every 0.1 ms; -1 past 5 s. Where the place is not known yet, the first
// exact chart found at scale 3 sets it. Before the start, the chart of the
// xterm before is waited out.
double ms_to_picture(test::XvfbDisplay& display, const ScreenFile& screen,
                     const std::string& command, const kvt::Screen& chart, ChartPlace& place) {
  for (int i = 0; i < 1000 && place.x >= 0 && screen.shows(chart, place.x, place.y, 3); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const Clock::time_point start = Clock::now();
  test::Xterm xterm(display, command);
  while (ms_since(start) < 5000) {
    const double at = ms_since(start);
    if (place.x < 0) {
      test::ScreenMatch m = test::find_screen(screen.image(), chart);
      if (m.exact() && m.scale == 3) {
        place = {m.x, m.y};
        return at;
      }
    } else if (screen.shows(chart, place.x, place.y, 3)) {
      return at;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  return -1;
}

// Rounds of the viewer and cat, each in an xterm of its own on one display,
// first one then the other by turns, after a round of each that is not
// counted (the display's first xterm loads its fonts). The counters give
// each figure's median and quartiles over the rounds; a round whose picture
// does not show within 5 s is left out and counted apart.
void BM_XtermStartToPicture(benchmark::State& state) {
  test::TempDir dir;
  write_sample_font(dir);
  const kvt::Screen chart = test::sample_chart(SAMPLE_FONT_PATH);
  // The bytes the viewer writes for that xterm, captured on a pty that
  // answers as xterm does, from the alternate screen on: the query and the
  // picture. cat gets them.
  test::ScriptedTerminalRun run;
  run.argv = {KVTVIEW_PATH, "sample"};
  run.cwd = dir.path().string();
  run.env = {"TERM=xterm", "LANG=C.UTF-8"};
  run.answer = xterm_answer;
  run.cols = 200;
  run.rows = 80;
  run.xpixel = 1200;
  run.ypixel = 1040;
  run.key_delay_ms = 0;
  const std::string picture = test::picture_part(test::run_in_scripted_terminal(run).output);
  if (picture.find("\x1bP") == std::string::npos) {
    state.SkipWithError("the viewer drew no sixel image for xterm's answer");
    return;
  }
  test::write_bytes(dir / "picture.bin", {picture.begin(), picture.end()});

  // xterm answers the query cat passes on, and nothing reads the answer:
  // with the line's echo on (the viewer turns it off) the answer would be
  // printed over the picture's top rows, which then never matches. Both
  // commands turn it off first, so that they differ in the program alone.
  const std::string before = "cd '" + dir.path().string() + "' && stty -echo && ";
  const std::string viewer = before + "LANG=C.UTF-8 " KVTVIEW_PATH " sample; exec sleep 600";
  const std::string cat = before + "cat picture.bin; exec sleep 600";
  test::XvfbDisplay display(1280, 1080, true);
  if (!display.running()) {
    state.SkipWithError(display.failure().c_str());
    return;
  }
  const ScreenFile screen(display.screen_file_path());
  if (!screen.usable()) {
    state.SkipWithError("Xvfb's screen file could not be read");
    return;
  }
  ChartPlace place;
  if (ms_to_picture(display, screen, viewer, chart, place) < 0 ||
      ms_to_picture(display, screen, cat, chart, place) < 0) {
    state.SkipWithError("the chart did not appear within 5 s");
    return;
  }
  std::vector<double> viewer_ms, cat_ms, ratio;
  int missed = 0;
  bool viewer_first = true;
  for (auto _ : state) {
    double v = 0, c = 0;
    if (viewer_first) {
      v = ms_to_picture(display, screen, viewer, chart, place);
      c = ms_to_picture(display, screen, cat, chart, place);
    } else {
      c = ms_to_picture(display, screen, cat, chart, place);
      v = ms_to_picture(display, screen, viewer, chart, place);
    }
    viewer_first = !viewer_first;
    if (v < 0 || c < 0) {
      ++missed;
      continue;
    }
    viewer_ms.push_back(v);
    cat_ms.push_back(c);
    ratio.push_back(v / c);
  }
  if (ratio.empty()) {
    state.SkipWithError("the chart did not appear within 5 s in any round");
    return;
  }
  for (auto [name, values] :
       {std::pair{"kvtview_ms", &viewer_ms}, {"cat_ms", &cat_ms}, {"ratio", &ratio}}) {
    state.counters[std::string(name) + "_median"] = quantile(*values, 0.5);
    state.counters[std::string(name) + "_q1"] = quantile(*values, 0.25);
    state.counters[std::string(name) + "_q3"] = quantile(*values, 0.75);
  }
  state.counters["rounds"] = static_cast<double>(ratio.size());
  state.counters["missed"] = missed;
  state.counters["picture_bytes"] = static_cast<double>(picture.size());
}
BENCHMARK(BM_XtermStartToPicture)->Iterations(40)->Unit(benchmark::kMillisecond)->UseRealTime();

// From start to the alternate screen on a pty: asked and answered at once,
// against not asked at all (GNU screen's STY: the same cells, no query).
void BM_FirstFrameOnPty(benchmark::State& state) {
  const bool asked = state.range(0) == 1;
  test::TempDir dir;
  write_sample_font(dir);
  test::ScriptedTerminalRun run;
  run.argv = {KVTVIEW_PATH, "sample"};
  run.cwd = dir.path().string();
  run.env = {"TERM=xterm-256color", "LANG=C.UTF-8"};
  if (!asked) run.env.push_back("STY=1.pts-0.bench");
  run.answer = "\x1b[?62;22c";
  run.cols = 100;
  run.rows = 50;
  run.key_delay_ms = 0;
  double total_ms = 0;
  for (auto _ : state) {
    test::ScriptedTerminalResult r = test::run_in_scripted_terminal(run);
    if (r.ms_to_picture < 0 || r.exit_status != 0) {
      state.SkipWithError("the viewer showed no picture");
      return;
    }
    total_ms += r.picture_at_ms;
  }
  state.SetLabel(asked ? "asked, answered at once" : "not asked");
  state.counters["ms_to_picture"] =
      benchmark::Counter(total_ms, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FirstFrameOnPty)
    ->Arg(1)
    ->Arg(0)
    ->Iterations(1)
    ->Repetitions(40)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Deciding the profile where no terminal can be opened: the environment and
// the locale's character set are read, nothing is asked.
void BM_ProfileWithoutTerminal(benchmark::State& state) {
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  for (auto _ : state) {
    kvt::TerminalDisplay display("/nonexistent/tty", null);
    display.enter();
    display.leave();
  }
  close(null);
}
BENCHMARK(BM_ProfileWithoutTerminal)->Unit(benchmark::kMicrosecond);

}  // namespace
