// The main of a test executable whose tests resolve names: the sandbox first, while the process
// has one thread only.
#include <gtest/gtest.h>

#include "support/name_sandbox.h"

int main(int argc, char** argv) {
  kl::test::EnterNameSandbox();  // where it fails, the tests that need it say why and are skipped
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
