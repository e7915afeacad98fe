// A test that cannot run where it needs something outside the tree (an X
// server, a terminal, a browser, a virtual machine) that will not start.
// Under the test command (test.sh sets KVT_REQUIRE_EVERY_TOOL=1) that is a
// failure with its reason: its check would otherwise pass unseen. In a
// plain build's ctest it is a skip with that reason, which ctest lists.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace kvt::test {

inline bool every_tool_required() {
  const char* required = std::getenv("KVT_REQUIRE_EVERY_TOOL");
  return required != nullptr && std::strcmp(required, "") != 0 && std::strcmp(required, "0") != 0;
}

}  // namespace kvt::test

// Ends the test, as a failure or as a skip (see above), with the reason (a
// string). Only where a test may return (its body, or SetUp).
#define KVT_CANNOT_RUN(reason)                                                             \
  do {                                                                                     \
    if (::kvt::test::every_tool_required()) {                                              \
      FAIL() << (reason) << " (the test command needs it to run: KVT_REQUIRE_EVERY_TOOL)"; \
    } else {                                                                               \
      GTEST_SKIP() << (reason);                                                            \
    }                                                                                      \
  } while (false)
