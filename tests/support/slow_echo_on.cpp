// Loaded into a program under test (LD_PRELOAD): every tcsetattr that
// turns a terminal's echo on takes 300 ms longer, after the change. A
// moment in which the program leaves echo on, however short, is then long
// enough for a terminal's reply to land in it and be echoed.
#include <dlfcn.h>
#include <termios.h>
#include <time.h>

extern "C" int tcsetattr(int fd, int action, const termios* settings) {
  using Real = int (*)(int, int, const termios*);
  static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "tcsetattr"));
  const int r = real(fd, action, settings);
  if (r == 0 && (settings->c_lflag & ECHO) != 0) {
    timespec pause{0, 300'000'000};
    while (nanosleep(&pause, &pause) != 0) {
    }
  }
  return r;
}
