/*
 * Converts text between UTF-8 and UTF-16 with two system calls each way: the first only measures,
 * the second fills a string of exactly that size.
 */
#include "common/platform/windows/utf16.h"

#include <windows.h>

#include <climits>

namespace platform::windows {

base::Result<std::wstring> Widen(std::string_view text) {
  // The system call rejects a zero length, so empty text must be answered before it.
  if (text.empty()) return std::wstring();
  if (text.size() > INT_MAX) return base::Fail("text of {} bytes is too long for the system", text.size());
  const int size = static_cast<int>(text.size());
  const int wide = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  if (wide <= 0) return base::Fail("{:?} is not valid UTF-8", text);
  std::wstring result(static_cast<size_t>(wide), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, result.data(), wide);
  return result;
}

std::string Narrow(std::wstring_view text) {
  // There is no error to return here: empty input, oversized input and a failed conversion all
  // give an empty string.
  if (text.empty() || text.size() > INT_MAX) return std::string();
  const int size = static_cast<int>(text.size());
  const int narrow = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  if (narrow <= 0) return std::string();
  std::string result(static_cast<size_t>(narrow), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), size, result.data(), narrow, nullptr, nullptr);
  return result;
}

}  // namespace platform::windows
