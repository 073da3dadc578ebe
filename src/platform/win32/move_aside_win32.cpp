#include "platform/fs.h"
#include "platform/move_aside.h"

namespace platform {

// A running executable cannot be replaced or deleted on Windows, only renamed: the path is
// empty until the new file is renamed onto it.
util::Status MoveAside(const std::string& path, const std::string& aside) {
  return Rename(path, aside);
}

}  // namespace platform
