#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "u8path.h"

namespace {

namespace fs = std::filesystem;

// The program's manifest makes UTF-8 the code page of the narrow calls, so
// the UTF-8 strings that the rest of the program holds open the right files.
TEST(ProgramCodePage, IsUtf8) { EXPECT_EQ(GetACP(), static_cast<UINT>(CP_UTF8)); }

TEST(ProgramCodePage, NarrowCallsTakeUtf8Names) {
  const fs::path dir = fs::temp_directory_path() / (L"片段 " + std::to_wstring(GetCurrentProcessId()));
  fs::create_directories(dir);
  const fs::path file = dir / L"第一集 O'Neil.txt";
  std::ofstream(file) << "text";
  const std::string name = windowstest::U8String(file);

  std::FILE* opened = std::fopen(name.c_str(), "rb");
  EXPECT_NE(opened, nullptr) << name;
  if (opened != nullptr) std::fclose(opened);
  std::string read;
  std::ifstream(name) >> read;
  EXPECT_EQ(read, "text");
  // std::filesystem::path does not follow the code page when it is built
  // from a std::string: such paths go through char8_t (u8path.h).
  EXPECT_TRUE(fs::exists(windowstest::U8Path(name)));
  fs::remove_all(dir);
}

}  // namespace
