// The viewer's whole run on terminals: from start to the picture in a real
// xterm against `cat` of the same bytes, side by side; from start to the
// first frame on a pty that answers the query at once against one that is
// not asked; and what deciding the profile costs where there is no terminal.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "display/terminal/terminal_display.h"
#include "font_format.h"
#include "support/sample_screens.h"
#include "support/scripted_terminal.h"
#include "support/temp_dir.h"
#include "support/xvfb_terminal.h"

namespace {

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

// What xterm -ti vt340 at 200x80 cells of 6x13 answers the viewer's query.
constexpr const char* xterm_answer =
    "\x1b[4;1040;1200t\x1b[6;13;6t\x1b[?2;0;2000;2000S\x1b[?63;1;2;4;6;9;15;16;22;28c";

// From starting an xterm that runs command until a screenshot shows the
// chart at scale 3 (the time that screenshot was begun); -1 past 5 s (a
// picture takes a tenth of that; now and then the one cat writes before the
// new window is ready never shows, and that round is left out).
double ms_to_picture(test::XvfbDisplay& display, const std::string& command,
                     const kvt::Screen& chart) {
  const Clock::time_point start = Clock::now();
  test::Xterm xterm(display, command);
  while (ms_since(start) < 5000) {
    const double at = ms_since(start);
    std::string error;
    test::RgbImage shot = display.screenshot(error);
    if (!shot.empty()) {
      test::ScreenMatch m = test::find_screen(shot, chart);
      if (m.exact() && m.scale == 3) return at;
    }
  }
  return -1;
}

// The middle of the sorted values: q 0.5 the median, 0.25 and 0.75 the
// quartiles.
double quantile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  const double at = q * static_cast<double>(v.size() - 1);
  const auto lo = static_cast<std::size_t>(at);
  const std::size_t hi = std::min(lo + 1, v.size() - 1);
  return v[lo] + (v[hi] - v[lo]) * (at - static_cast<double>(lo));
}

// Rounds of the viewer, then cat, each in an xterm of its own; a round
// whose picture does not show within 5 s is left out. The
// counters give each figure's median and quartiles over the rounds.
void BM_XtermStartToPicture(benchmark::State& state) {
  test::TempDir dir;
  write_sample_font(dir);
  const kvt::Screen chart = test::sample_chart(SAMPLE_FONT_PATH);
  // The bytes the viewer writes for that xterm, captured on a pty that
  // answers as xterm does: the picture, without the query. cat gets them.
  test::ScriptedTerminalRun run;
  run.argv = {KVTVIEW_PATH, "sample"};
  run.cwd = dir.path().string();
  run.env = {"TERM=xterm", "LANG=C.UTF-8"};
  run.answer = xterm_answer;
  run.cols = 200;
  run.rows = 80;
  run.key_delay_ms = 0;
  const std::string picture = test::picture_part(test::run_in_scripted_terminal(run).output);
  if (picture.find("\x1bP") == std::string::npos) {
    state.SkipWithError("the viewer drew no sixel image for xterm's answer");
    return;
  }
  test::write_bytes(dir / "picture.bin", {picture.begin(), picture.end()});

  const std::string in_dir = "cd '" + dir.path().string() + "' && ";
  const std::string viewer = in_dir + "LANG=C.UTF-8 " KVTVIEW_PATH " sample; exec sleep 600";
  const std::string cat = in_dir + "cat picture.bin; exec sleep 600";
  std::vector<double> viewer_ms, cat_ms, ratio;
  for (auto _ : state) {
    // A display of its own for each round (on one used before, cat's
    // picture, written before xterm's window is up, mostly never shows),
    // the viewer and cat one after the other, so that both see the same load.
    test::XvfbDisplay display(1280, 1080);
    if (!display.running()) {
      state.SkipWithError(display.failure().c_str());
      return;
    }
    const double v = ms_to_picture(display, viewer, chart);
    const double c = ms_to_picture(display, cat, chart);
    if (v < 0 || c < 0) continue;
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
  state.counters["picture_bytes"] = static_cast<double>(picture.size());
}
BENCHMARK(BM_XtermStartToPicture)->Iterations(12)->Unit(benchmark::kMillisecond)->UseRealTime();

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
    total_ms += r.ms_to_picture;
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
