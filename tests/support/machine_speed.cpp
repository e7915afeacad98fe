#include "machine_speed.h"

#include <sched.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace kvt::test {
namespace {

// The work's time on the idle machine the bounds were set on (an optimised
// build): about 20 ms.
constexpr double idle_work_ms = 20;
// However slow the machine, no wait is stretched past an hour.
constexpr double longest_wait_ms = 3600000;

// Arithmetic and memory traffic, as the programs under test do; its result
// is returned so that the compiler keeps it.
std::uint32_t fixed_work() {
  std::vector<std::uint32_t> table(1 << 14);
  std::uint32_t x = 2463534242u;
  for (int i = 0; i < 15'000'000; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    table[x & (table.size() - 1)] += x;
  }
  return table[x & (table.size() - 1)];
}

// The processors this process may run on. Where the system cannot tell
// which (sched_getaffinity is Linux's), all of them.
int usable_processors() {
#ifdef CPU_COUNT
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
#endif
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

double measure() {
  if (const char* set = getenv("KVT_TEST_SLOWNESS")) {
    char* end = nullptr;
    const double given = std::strtod(set, &end);
    if (end != set && given >= 1) return given;
  }
  const auto start = std::chrono::steady_clock::now();
  volatile std::uint32_t sink = fixed_work();
  (void)sink;
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
  double by_load = 0;
  double load = 0;
  if (getloadavg(&load, 1) == 1) by_load = load / usable_processors();
  return std::max({1.0, took.count() / idle_work_ms, by_load});
}

std::string seconds(double ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", ms / 1000);
  return text;
}

}  // namespace

double machine_slowness() {
  static std::once_flag once;
  static double slowness = 1;
  std::call_once(once, [] { slowness = measure(); });
  return slowness;
}

int patient_ms(int idle_ms) {
  return static_cast<int>(std::min(idle_ms * machine_slowness(), longest_wait_ms));
}

std::ostream& operator<<(std::ostream& out, IdleMs bound) {
  return out << bound.ms << " ms on an idle machine, " << static_cast<int>(bound) << " ms here";
}

Patience::Patience(int idle_ms) : idle_ms_(idle_ms), bound_ms_(idle_ms), start_(Clock::now()) {}

int Patience::left_ms() {
  const auto passed =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_).count();
  if (passed >= bound_ms_ && bound_ms_ == idle_ms_) bound_ms_ = patient_ms(idle_ms_);
  return static_cast<int>(std::max<long long>(0, bound_ms_ - passed));
}

void Patience::restart() { start_ = Clock::now(); }

std::string Patience::waited() const {
  const std::chrono::duration<double, std::milli> passed = Clock::now() - start_;
  std::string why = seconds(idle_ms_) + " on an idle machine";
  if (bound_ms_ != idle_ms_) {
    char times[64];
    std::snprintf(times, sizeof times, "; this one is %.1f times slower now", machine_slowness());
    why += times;
  }
  return seconds(passed.count()) + " (" + why + ")";
}

}  // namespace kvt::test
