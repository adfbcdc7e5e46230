/*
 * Turns Windows error codes into the program's own errors. SystemError joins what was attempted
 * with the system's text from SystemErrorText and adds the errno value from ErrnoOf, so that
 * callers can test the code instead of the wording.
 */
#include "common/platform/windows/syserror.h"

#include <cerrno>
#include <cwctype>

#include <fmt/format.h>

#include "common/platform/windows/utf16.h"

namespace platform::windows {

// Code 5, "Access is denied." with a line break, comes out as "access is denied", ready to stand
// after a colon.
std::string SystemErrorText(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  // English whatever the system's language, as the POSIX texts are.
  DWORD size = FormatMessageW(flags, nullptr, code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                              reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  // The English text may not be installed; language 0 lets the system choose one that is.
  if (size == 0) size = FormatMessageW(flags, nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  if (size == 0) return fmt::format("windows error {}", code);
  std::wstring text(buffer, size);
  // FormatMessageW allocated the buffer, so it is freed once the text has been copied.
  LocalFree(buffer);
  while (!text.empty() && (std::iswspace(text.back()) || text.back() == L'.')) text.pop_back();
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return Narrow(text);
}

int ErrnoOf(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_PRIVILEGE_NOT_HELD:
      return EACCES;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    default:
      // 0 means that no errno value fits; the message still tells the cause.
      return 0;
  }
}

base::Error SystemError(const std::string& what, DWORD code) {
  return base::Error(fmt::format("{}: {}", what, SystemErrorText(code)), ErrnoOf(code));
}

}  // namespace platform::windows
