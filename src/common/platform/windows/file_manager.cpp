// Showing a file in Explorer and opening it with its program.

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <filesystem>

#include <fmt/format.h>

#include "common/platform/platform.h"
#include "common/platform/windows/syserror.h"
#include "common/platform/windows/utf16.h"

namespace platform {
namespace {

// The absolute form of `path`, so that Explorer and the shell never read it
// against a working folder of their own.
base::Result<std::wstring> AbsoluteWide(const std::string& path) {
  auto wide = windows::Widen(path);
  if (!wide) return base::Fail(wide.error());
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::path(*wide), error);
  if (error) return base::Fail("abs {}: {}", path, error.message());
  return absolute.wstring();
}

// The shell's own "open" verb on a file or an address; `shown` names it in
// errors.
base::Status ShellOpen(const std::wstring& target, const std::string& shown) {
  // Some handlers are COM objects that need an apartment on this thread.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  info.lpFile = target.c_str();
  info.nShow = SW_SHOWNORMAL;
  const bool opened = ShellExecuteExW(&info);
  const DWORD error = GetLastError();
  if (SUCCEEDED(com)) CoUninitialize();
  if (!opened) return base::Fail(windows::SystemError(fmt::format("open {}", shown), error));
  return {};
}

}  // namespace

base::Status RevealInFileManager(const std::string& path) {
  auto absolute = AbsoluteWide(path);
  if (!absolute) return base::Fail(absolute.error());
  return SpawnDetached({"explorer", "/select,", windows::Narrow(*absolute)});
}

// The open verb is what "cmd /c start" calls in the end; going to it
// directly keeps cmd from expanding %NAME% in a file name.
base::Status OpenWithDefaultProgram(const std::string& path) {
  auto absolute = AbsoluteWide(path);
  if (!absolute) return base::Fail(absolute.error());
  return ShellOpen(*absolute, path);
}

base::Status OpenWebAddress(const std::string& url) {
  // Anything but a web address could name a program for the shell to start.
  if (!url.starts_with("http://") && !url.starts_with("https://")) return base::Fail("not a web address: {}", url);
  auto wide = windows::Widen(url);
  if (!wide) return base::Fail(wide.error());
  return ShellOpen(*wide, url);
}

}  // namespace platform
