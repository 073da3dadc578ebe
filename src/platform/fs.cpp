#include "platform/fs.h"

namespace platform {

util::Error FileTooLargeError(std::string_view path, size_t limit) {
  return util::Error("read " + std::string(path) + ": file too large (over " + std::to_string(limit) +
                     " bytes)");
}

}  // namespace platform
