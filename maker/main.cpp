/*
 * Runs the maker on the real machine and returns its status.
 */
#include "maker_run.h"
#include "real_machine/real_machine.h"

int main(int argc, char** argv) {
  kvt::RealMachine machine(argc, argv);
  return kvt::run_maker(machine);
}
