#include <cerrno>
#include <cstring>
#include <string>

#include "platform/fs.h"
#include "platform/posix/os_error.h"

namespace platform::posix {

std::string ErrorText(int err) {
  // The commonest failure spelled out: strerror goes through the message-catalogue code, a
  // measurable part of a start whose only error is a leftover file that is not there.
  std::string reason = err == ENOENT ? "No such file or directory" : std::strerror(err);
  if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z')
    reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
  return reason;
}

util::Error PathError(std::string_view op, std::string_view path, int err) {
  std::string message = std::string(op) + " " + std::string(path) + ": " + ErrorText(err);
  if (err == ENOENT) return util::Error::WithCause(std::move(message), ErrNotExist());
  return util::Error(std::move(message));
}

}  // namespace platform::posix
