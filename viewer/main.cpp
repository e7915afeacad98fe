#include "display/terminal/terminal_display.h"
#include "real_machine/real_machine.h"
#include "viewer_run.h"

int main(int argc, char** argv) {
  kvt::TerminalDisplay display;
  kvt::RealMachine machine(argc, argv, &display);
  return kvt::run_viewer(machine);
}
