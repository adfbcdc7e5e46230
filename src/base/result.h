#pragma once
// Errors are values: an Error carries the user-facing text exactly as the
// application words it; Result<T> is either a value or such an error.

#include <expected>
#include <string>
#include <utility>

#include <fmt/format.h>

namespace base {

struct Error {
  std::string message;
  // The errno value when a system call failed, so that callers can tell a
  // refused permission from other failures; 0 otherwise.
  int code = 0;

  Error() = default;
  explicit Error(std::string text, int errnoValue = 0) : message(std::move(text)), code(errnoValue) {}
  const std::string& what() const { return message; }
};

template <class T>
using Result = std::expected<T, Error>;

// A result without a value: success, or the error that happened.
using Status = std::expected<void, Error>;

// Builds a failed result from a format string, as in
//   return base::Fail("文件路径不存在: {}", path);
template <class... Args>
std::unexpected<Error> Fail(fmt::format_string<Args...> format, Args&&... args) {
  return std::unexpected<Error>(Error(fmt::format(format, std::forward<Args>(args)...)));
}

inline std::unexpected<Error> Fail(Error error) { return std::unexpected<Error>(std::move(error)); }

// The text of a status: empty on success, the error's text otherwise.
inline std::string ErrorText(const Status& status) {
  return status ? std::string() : status.error().message;
}

}  // namespace base
