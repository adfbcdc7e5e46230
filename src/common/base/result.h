#pragma once
// Errors are values: an Error carries the user-facing text exactly as the
// application words it; Result<T> is either a value or such an error.

#include <expected>
#include <string>
#include <utility>

#include <fmt/format.h>

namespace base {

// What went wrong, for code that must act on it (the text is for people and
// is never compared). Kinds are added as callers come to need them.
enum class ErrorKind {
  kGeneral,
  kCanceled,     // a stop was asked for and the work ended early
  kCannotStart,  // a program could not be started: usually, it is not installed
  kPermission,   // the system refused access
  kNeedCaptcha,  // the request needs a passed captcha first
};

// The text of a stopped run, as the service and the page know it.
inline constexpr const char* kCanceledText = "context canceled";

struct Error {
  std::string message;
  // The errno value when a system call failed, so that callers can tell a
  // refused permission from other failures; 0 otherwise.
  int code = 0;
  ErrorKind kind = ErrorKind::kGeneral;

  Error() = default;
  explicit Error(std::string text, int errnoValue = 0) : message(std::move(text)), code(errnoValue) {}
  Error(std::string text, ErrorKind errorKind) : message(std::move(text)), kind(errorKind) {}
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

// Builds a failed result of a given kind, as in
//   return base::Fail(run.error().kind, "视频处理失败: {}", run.error().message);
// which words the failure anew and keeps what kind of failure it was.
template <class... Args>
std::unexpected<Error> Fail(ErrorKind kind, fmt::format_string<Args...> format, Args&&... args) {
  return std::unexpected<Error>(Error(fmt::format(format, std::forward<Args>(args)...), kind));
}

// The error of work that a stop ended: "context canceled".
inline Error Canceled() { return Error(kCanceledText, ErrorKind::kCanceled); }

inline bool IsCanceled(const Error& error) { return error.kind == ErrorKind::kCanceled; }

// The text of a status: empty on success, the error's text otherwise.
inline std::string ErrorText(const Status& status) {
  return status ? std::string() : status.error().message;
}

}  // namespace base
