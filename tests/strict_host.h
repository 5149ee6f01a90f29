// Test programs that drive the add-in through the host emulator make every
// breach of the platform's rules a failure of the test that caused it.
#pragma once

#include <gtest/gtest.h>

#include "HostEmulator.h"

namespace notilka::test {

inline void MakeHostBreachesFail() {
  host::SetBreachHandler(
      [](const std::string& what) { ADD_FAILURE() << "host rule broken: " << what; });
}

}  // namespace notilka::test
