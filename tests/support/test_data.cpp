#include "support/test_data.h"

#include <cstdlib>

// The build defines it: the tree's tests/data, in the form the test programs can open.
#ifndef VANTREL_TREE_TESTDATA
#error "VANTREL_TREE_TESTDATA is not defined (tests/CMakeLists.txt sets it)"
#endif

namespace testsupport {

std::string TestDataDir() {
  const char* chosen = std::getenv("VANTREL_TESTDATA");
  if (chosen != nullptr && *chosen != '\0') return chosen;
  return VANTREL_TREE_TESTDATA;
}

}  // namespace testsupport
