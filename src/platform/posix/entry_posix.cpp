/*
 * Standard streams need no preparation here; arguments are argv without the program's name.
 */
#include "platform/entry.h"

namespace platform {

void PrepareStandardStreams() {}

std::vector<std::string> CommandLineArgs(int argc, char** argv) {
  if (argc <= 1 || argv == nullptr) return {};
  return std::vector<std::string>(argv + 1, argv + argc);
}

}  // namespace platform
