/*
 * A sentinel gets a fresh heap identity, and Is walks this error and its causes comparing that
 * identity rather than the message. So two sentinels with equal text never match each other, and
 * an argument without an identity matches nothing.
 */
#include "util/error.h"

namespace util {

Error Error::Sentinel(std::string message) {
  Error err(std::move(message));
  err.identity_ = std::make_shared<const int>(0);
  return err;
}

Error Error::Wrap(std::string_view prefix, Error cause) {
  std::string message(prefix);
  message += cause.message();
  return WithCause(std::move(message), std::move(cause));
}

Error Error::WithCause(std::string message, Error cause) {
  Error err(std::move(message));
  err.cause_ = std::make_shared<const Error>(std::move(cause));
  return err;
}

bool Error::Is(const Error& sentinel) const {
  if (!sentinel.identity_) return false;
  for (const Error* e = this; e != nullptr; e = e->cause()) {
    if (e->identity_ == sentinel.identity_) return true;
  }
  return false;
}

}  // namespace util
