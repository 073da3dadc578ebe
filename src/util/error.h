// The one error value of the program: a message, an optional wrapped cause, and an
// identity for sentinel values that callers recognise through any chain of wrapping.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace util {

class Error {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}

  // A sentinel: an error with an identity of its own. Create each one once (a function-local
  // static) and compare with Is().
  static Error Sentinel(std::string message);

  // "prefix" + cause's message, with the cause kept in the chain (the "%w" of a format).
  static Error Wrap(std::string_view prefix, Error cause);
  // A message composed by the caller that already holds the cause's text; the cause stays
  // inspectable.
  static Error WithCause(std::string message, Error cause);

  const std::string& message() const { return message_; }
  const Error* cause() const { return cause_.get(); }

  // True when this error, or any error it wraps, is `sentinel`.
  bool Is(const Error& sentinel) const;

 private:
  std::string message_;
  std::shared_ptr<const Error> cause_;
  std::shared_ptr<const int> identity_;  // set only on sentinels; copies share it
};

inline bool Is(const Error& err, const Error& sentinel) { return err.Is(sentinel); }

template <class T>
using Result = std::expected<T, Error>;

// An operation without a value: success, or an error.
using Status = std::expected<void, Error>;

inline std::unexpected<Error> Fail(std::string message) {
  return std::unexpected<Error>(Error(std::move(message)));
}
inline std::unexpected<Error> Fail(Error err) { return std::unexpected<Error>(std::move(err)); }

}  // namespace util

#define VT_CONCAT_INNER(a, b) a##b
#define VT_CONCAT(a, b) VT_CONCAT_INNER(a, b)

// Returns the error of `expr` (a Result or Status) from the enclosing function.
#define VT_TRY(expr)                                                           \
  do {                                                                         \
    auto&& vt_try_result = (expr);                                             \
    if (!vt_try_result) return ::util::Fail(std::move(vt_try_result).error()); \
  } while (0)

// Declares `decl` from the value of `expr`, or returns its error.
#define VT_TRY_ASSIGN(decl, expr) VT_TRY_ASSIGN_IMPL(VT_CONCAT(vt_try_, __LINE__), decl, expr)
#define VT_TRY_ASSIGN_IMPL(tmp, decl, expr)              \
  auto tmp = (expr);                                     \
  if (!tmp) return ::util::Fail(std::move(tmp).error()); \
  decl = std::move(*tmp)
