#include <gtest/gtest.h>

#include "support.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  notilka::test::MakeHostBreachesFail();
  return RUN_ALL_TESTS();
}
