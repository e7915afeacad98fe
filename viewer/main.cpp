#include "posix_machine.h"
#include "viewer_run.h"

int main(int argc, char** argv) {
  kvt::PosixMachine machine(argc, argv);
  return kvt::run_viewer(machine);
}
