// The bridge suites' main: every breach of the host's rules, on any thread,
// fails the test that caused it.
#include <gtest/gtest.h>

#include <string>

#include "LinuxHost.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  notilka::host::SetBreachHandler(
      [](const std::string& what) { ADD_FAILURE() << "host rule broken: " << what; });
  return RUN_ALL_TESTS();
}
