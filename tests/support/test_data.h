// The test inputs that nobody here wrote: the archives and JSON documents of tests/data/ (their
// sources and licences are listed there).
#pragma once

#include <string>

namespace testsupport {

// $VANTREL_TESTDATA when it is set and non-empty (another copy of the data), else the tree's
// tests/data as this build's test programs see it.
std::string TestDataDir();

}  // namespace testsupport
