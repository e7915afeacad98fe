/*
 * Runs the maker on a PosixMachine and exits with its status.
 */
#include "maker_run.h"
#include "posix/posix_machine.h"

int main(int argc, char** argv) {
  kvt::PosixMachine machine(argc, argv);
  return kvt::run_maker(machine);
}
