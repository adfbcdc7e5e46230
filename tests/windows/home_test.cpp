/*
 * Checks that the home, data and desktop shortcut paths follow USERPROFILE and LOCALAPPDATA and
 * come back as UTF-8, and that the running program can find its own file. The variables belong to
 * the whole process, so each test changes them through a scoped object that puts the old values
 * back when it goes.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>

#include "common/platform/platform.h"

namespace {

// Sets a variable through the wide API for one test and restores it after.
class WideEnv {
 public:
  WideEnv(const wchar_t* name, const wchar_t* value) : name_(name) {
    // Windows limits a value to 32767 characters, so this holds any value with its closing NUL.
    wchar_t buffer[32768];
    DWORD size = GetEnvironmentVariableW(name, buffer, 32768);
    // A size of zero can mean an unset variable or an empty one, and the last error tells them
    // apart. old_ stays without a value only for an unset one.
    if (size > 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND) old_ = std::wstring(buffer, size);
    SetEnvironmentVariableW(name, value);
  }
  // A null value deletes the variable, which restores one that was not set before.
  ~WideEnv() { SetEnvironmentVariableW(name_, old_ ? old_->c_str() : nullptr); }

 private:
  // Only the pointer is kept, so the name must outlive the object; the string literals used here
  // do.
  const wchar_t* name_;
  std::optional<std::wstring> old_;
};

TEST(WindowsFolders, ComeFromTheProfileVariablesInUtf8) {
  WideEnv profile(L"USERPROFILE", L"C:\\Users\\\u5f20\u4e09 O'Neil");
  WideEnv local(L"LOCALAPPDATA", L"C:\\Users\\\u5f20\u4e09 O'Neil\\AppData\\Local");
  EXPECT_EQ(platform::HomeDir(), "C:\\Users\\张三 O'Neil");
  EXPECT_EQ(platform::UserDataDir(), "C:\\Users\\张三 O'Neil\\AppData\\Local");
  EXPECT_EQ(platform::DesktopShortcutPath("Zentacut"), "C:\\Users\\张三 O'Neil\\Desktop\\Zentacut.lnk");
}

TEST(WindowsFolders, AreMissingWhenTheirVariablesAreUnsetOrEmpty) {
  // Null unsets the variables and L"" leaves them set but empty. The cast gives both list elements
  // one type, without which the list's type could not be deduced.
  for (const wchar_t* value : {static_cast<const wchar_t*>(nullptr), L""}) {
    WideEnv profile(L"USERPROFILE", value);
    WideEnv local(L"LOCALAPPDATA", value);
    EXPECT_EQ(platform::HomeDir(), std::nullopt);
    EXPECT_EQ(platform::UserDataDir(), std::nullopt);
    EXPECT_EQ(platform::DesktopShortcutPath("Zentacut"), std::nullopt);
  }
}

TEST(WindowsFolders, LongValuesAreReadWhole) {
  // 603 characters, well over MAX_PATH (260), so a fixed buffer of that size would not do.
  std::wstring deep = L"C:\\" + std::wstring(600, L'\u7247');
  WideEnv profile(L"USERPROFILE", deep.c_str());
  auto home = platform::HomeDir();
  ASSERT_TRUE(home);
  // The three ASCII characters take one byte each and U+7247 takes three, so 3 + 1800 = 1803
  // bytes.
  EXPECT_EQ(home->size(), 3 + 600 * 3u);
}

TEST(WindowsProgram, IsAnExeThatExists) {
  EXPECT_EQ(platform::ExecutableSuffix(), ".exe");
  auto path = platform::ExecutablePath();
  ASSERT_TRUE(path) << path.error().message;
  // Goes through char8_t because a path made from a plain std::string would be read in the ANSI
  // code page.
  std::filesystem::path file(std::u8string(path->begin(), path->end()));
  EXPECT_EQ(file.extension(), ".exe");
  EXPECT_TRUE(std::filesystem::is_regular_file(file)) << *path;
}

}  // namespace
