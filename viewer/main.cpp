#include "display/terminal/terminal_display.h"
#include "real_machine/real_machine.h"
#include "system/platform.h"
#include "viewer_run.h"

#if KVT_HAVE_LINUX_CONSOLE
#include "display/console/console_display.h"
#endif

int main(int argc, char** argv) {
  // The picture goes to the terminal; where that is a Linux virtual
  // console (and the system has one), to the console's own back end.
  kvt::DeviceScreenAttach attach_console;
#if KVT_HAVE_LINUX_CONSOLE
  attach_console = [](int tty_fd) -> std::unique_ptr<kvt::DeviceScreen> {
    return kvt::ConsoleDisplay::attach(tty_fd);
  };
#endif
  kvt::TerminalDisplay display("/dev/tty", 2, attach_console);
  kvt::RealMachine machine(argc, argv, &display);
  return kvt::run_viewer(machine);
}
