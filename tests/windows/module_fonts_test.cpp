/*
 * Exercises looking up functions in loaded modules, and finding and installing system fonts. The
 * font tests move WINDIR to a temporary folder, so the platform code looks for and copies fonts
 * there and not in the real Windows folder. WINDIR is shared by the whole process, so it is saved
 * before each font test and put back after it.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/platform/platform.h"
#include "u8path.h"

namespace {

namespace fs = std::filesystem;
using windowstest::U8String;

TEST(LoadModuleFunction, GivesAFunctionOfALoadedModule) {
  auto function = platform::LoadModuleFunction("kernel32.dll", "GetTickCount64");
  ASSERT_TRUE(function) << function.error().message;
  // The lookup gives an address without the real signature, so the caller must restore the exact
  // type, calling convention included.
  auto ticks = reinterpret_cast<ULONGLONG(WINAPI*)()>(*function);
  EXPECT_GT(ticks(), 0u);
}

// The two failures name different things: a module that cannot be loaded is named by its path, a
// missing function by its own name. The second needs a module that does load, hence kernel32.dll.
TEST(LoadModuleFunction, NamesTheModuleWhenItOrItsFunctionIsMissing) {
  const std::string missing = "C:\\没有 this\\webview.dll";
  auto module = platform::LoadModuleFunction(missing, "webview_create");
  ASSERT_FALSE(module);
  EXPECT_NE(module.error().message.find(missing), std::string::npos) << module.error().message;

  auto function = platform::LoadModuleFunction("kernel32.dll", "webview_create");
  ASSERT_FALSE(function);
  EXPECT_NE(function.error().message.find("webview_create"), std::string::npos) << function.error().message;
}

// WINDIR pointed at a folder of the test's own, with Chinese in its name.
class FontFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t old[MAX_PATH];
    DWORD size = GetEnvironmentVariableW(L"WINDIR", old, MAX_PATH);
    // Saved before WINDIR is changed below, as TearDown has nothing else to restore it from.
    old_ = std::wstring(old, size);
    windir_ = fs::temp_directory_path() / (L"字体 windir " + std::to_wstring(GetCurrentProcessId()));
    // Creates the parent too. Fonts has to exist, since the tests write files straight into it.
    fs::create_directories(windir_ / "Fonts");
    SetEnvironmentVariableW(L"WINDIR", windir_.c_str());
  }
  void TearDown() override {
    SetEnvironmentVariableW(L"WINDIR", old_.c_str());
    std::error_code ignored;
    fs::remove_all(windir_, ignored);
  }
  fs::path windir_;
  std::wstring old_;
};

TEST_F(FontFolderTest, TheFolderIsFontsUnderWindir) {
  EXPECT_EQ(platform::SystemFontDir(), U8String(windir_ / "Fonts"));
  // Without WINDIR there is no font folder to name, so the answer is an error or nothing, not a
  // relative path. TearDown sets the variable again.
  SetEnvironmentVariableW(L"WINDIR", nullptr);
  EXPECT_FALSE(platform::SystemFontDir());
}

TEST_F(FontFolderTest, AFontFileInTheFolderIsInstalled) {
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // query.
  std::ofstream(windir_ / "Fonts" / L"思源 黑体.ttf") << "font";
  EXPECT_TRUE(platform::IsFontInstalledInSystem("思源 黑体.ttf"));
  // Not in the folder: the registry query decides, and a query that cannot
  // run answers false.
  EXPECT_FALSE(platform::IsFontInstalledInSystem("other.ttf"));
  // An empty name joined to the folder gives the folder itself, which exists but is no font.
  EXPECT_FALSE(platform::IsFontInstalledInSystem(""));
}

TEST_F(FontFolderTest, InstallingCopiesTheFileEvenWhenRegistrationCannotRun) {
  const fs::path local = windir_ / L"下载 font.ttf";
  // The length is needed because the text starts with a NUL: without it the string would be empty.
  // Two control bytes and ten letters and spaces make 12.
  std::ofstream(local, std::ios::binary) << std::string("\0\1font bytes", 12);
  const fs::path target = windir_ / "Fonts" / L"下载 font.ttf";
  auto installed = platform::InstallFontToSystem(U8String(local), U8String(target));
  // Success here depends on the copy alone; a registration that fails is not reported as an error.
  ASSERT_TRUE(installed) << installed.error().message;
  EXPECT_EQ(fs::file_size(target), 12u);
}

TEST_F(FontFolderTest, AMissingFontFileIsACopyError) {
  const fs::path target = windir_ / "Fonts" / "x.ttf";
  auto installed = platform::InstallFontToSystem(U8String(windir_ / "missing.ttf"), U8String(target));
  ASSERT_FALSE(installed);
  // A failed copy must not leave an empty target, which AFontFileInTheFolderIsInstalled shows
  // would count as an installed font.
  EXPECT_FALSE(fs::exists(target));
}

}  // namespace
