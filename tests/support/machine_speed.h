// How long a test waits before it judges a program too slow, from one
// figure of this machine's speed and load. Every such bound in the tests
// is a bound on an idle machine of the kind the tests are written on (the
// floor, generous there), stretched by that figure: a loaded machine, a
// slow one, a sanitizer build or an emulated processor (qemu-user) each
// make every program slower, and the tests' patience with it.
#pragma once

#include <chrono>
#include <ostream>
#include <string>

namespace kvt::test {

// How many times slower than that idle machine this one runs now, at
// least 1: the larger of a fixed piece of work's time against its time
// there and the load average per processor this process may use. Measured
// once a process, when first asked; KVT_TEST_SLOWNESS (a number) sets it
// instead, to stretch every wait by hand.
double machine_slowness();

// A bound of idle_ms on an idle machine, stretched by machine_slowness().
int patient_ms(int idle_ms);

// Such a bound where a test compares a time it measured with it: as an
// int it is stretched (and the machine measured, once, the first time).
struct IdleMs {
  int ms;
  operator int() const { return patient_ms(ms); }  // NOLINT: a number of ms, as before
};

// "1000 ms on an idle machine, 2500 ms here", for a failure.
std::ostream& operator<<(std::ostream& out, IdleMs bound);

// One wait with such a bound. The machine is measured only once the floor
// has passed, so on a quick machine a wait costs no measure at all.
class Patience {
 public:
  explicit Patience(int idle_ms);

  // Milliseconds left before the wait is judged too long; 0 once it is.
  int left_ms();
  bool over() { return left_ms() == 0; }
  // Starts the wait again (a silence broken, say).
  void restart();

  // How long the wait lasted and why that is the limit, for a failure:
  // "12.3 s (10 s on an idle machine; this one is 1.2 times slower now)".
  std::string waited() const;

 private:
  using Clock = std::chrono::steady_clock;
  int idle_ms_;
  int bound_ms_;
  Clock::time_point start_;
};

}  // namespace kvt::test
