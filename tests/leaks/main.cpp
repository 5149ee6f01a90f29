#include <gtest/gtest.h>

#include "strict_host.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  notilka::test::MakeHostBreachesFail();
  return RUN_ALL_TESTS();
}
