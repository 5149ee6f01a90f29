// Test programs that drive an add-in through the Linux host make every
// breach of the client's rules a failure of the test that caused it (a
// BreachCapture still takes the breaches a test provokes on purpose).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "LinuxHost.h"

namespace notilka::test {

inline const bool kHostBreachesFail = [] {
  host::SetBreachHandler(
      [](const std::string& what) { ADD_FAILURE() << "host rule broken: " << what; });
  return true;
}();

}  // namespace notilka::test
