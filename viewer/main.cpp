/*
 * Runs the viewer on a POSIX machine; the display, declared first, outlives it.
 */
#include "display/terminal/terminal_display.h"
#include "posix/posix_machine.h"
#include "viewer_run.h"

int main(int argc, char** argv) {
  kvt::TerminalDisplay display;
  kvt::PosixMachine machine(argc, argv, &display);
  return kvt::run_viewer(machine);
}
