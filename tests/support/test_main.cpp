// The tests' main: GoogleTest's, run away from the user's terminal.
#include <gtest/gtest.h>

#include "no_terminal.h"

int main(int argc, char** argv) {
  kvt::test::leave_terminal();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
