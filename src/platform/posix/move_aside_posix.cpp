#include <unistd.h>

#include "platform/fs.h"
#include "platform/move_aside.h"

namespace platform {

util::Status MoveAside(const std::string& path, const std::string& aside) {
  if (::link(path.c_str(), aside.c_str()) == 0) return {};
  // No hard links here (or something in the way): the plain rename, with its own error.
  return Rename(path, aside);
}

}  // namespace platform
