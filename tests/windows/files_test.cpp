// util's names first: windows.h then renames CopyFile and ReplaceFile to
// their A or W forms as macros, which is undone below.
#include "common/util/files.h"
#include "common/util/replace_file.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "u8path.h"

#undef CopyFile
#undef ReplaceFile

namespace {

namespace fs = std::filesystem;
using windowstest::U8Path;
using windowstest::U8String;

// A folder of the test's own whose name has Chinese, spaces and a quote.
class WindowsFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps two runs of the tests at the same time out of each other's folder.
    dir_ = fs::temp_directory_path() / (L"文件 O'Neil " + std::to_wstring(GetCurrentProcessId()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // The error_code overload does not throw, so a file that cannot be removed does not turn into
    // a failure of the test.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  std::string In(const std::string& name) const { return U8String(dir_) + "\\" + name; }
  fs::path dir_;
};

// The length is given because the text has a NUL inside. The 20 bytes are the 19 written
// characters and the literal's own closing NUL.
TEST_F(WindowsFilesTest, ContentGoesInAndOutByteForByte) {
  // Line ends and NUL bytes stay as they are: no text-mode translation.
  const std::string content("line\nwindows\r\n\0end\x1a", 20);
  const std::string folder = In("素材\\第一集\\片段");
  auto made = util::MkdirAll(folder, 0755);
  ASSERT_TRUE(made) << made.error().message;
  const std::string file = folder + "\\字幕 1.srt";
  ASSERT_TRUE(util::WriteFile(file, content));
  EXPECT_EQ(util::ReadFile(file), content);
  // Reading back alone could miss a translation that is undone on the way in. If each of the two
  // \n were written as \r\n, the file would have 22 bytes instead of 20.
  EXPECT_EQ(fs::file_size(U8Path(file)), content.size());

  ASSERT_TRUE(util::CopyFile(file, In("副本.srt")));
  EXPECT_EQ(util::ReadFile(In("副本.srt")), content);
}

// Replaces twice: first a file made by WriteFile, then one that ReplaceFile itself put there. The
// final count walks the whole fixture folder, so this test may make no other file in it.
TEST_F(WindowsFilesTest, ReplacingAFileTakesThePlaceOfTheOldOne) {
  const std::string file = In("配置.yaml");
  ASSERT_TRUE(util::WriteFile(file, std::string_view("old\n")));
  ASSERT_TRUE(util::ReplaceFile(file, "new\n", 0644));
  EXPECT_EQ(util::ReadFile(file), "new\n");
  ASSERT_TRUE(util::ReplaceFile(file, "newer\n", 0644));
  EXPECT_EQ(util::ReadFile(file), "newer\n");
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(WindowsFilesTest, SizesBeyondFourGibibytesAreWhole) {
  const std::string file = In("长片.mp4");
  // CREATE_NEW fails if the file is already there. Share mode 0 keeps others from opening it, so
  // the handle has to be closed before FileSize looks at the file.
  HANDLE handle = CreateFileW(U8Path(file).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  LARGE_INTEGER size;
  // 5 GiB is 5368709120 bytes. Cut to its low 32 bits it would be 1073741824, so a lost high half
  // shows up as 1 GiB. The LL matters, as the shift would overflow an int.
  size.QuadPart = 5LL << 30;
  // Moving the end of the file sets its size without writing the content. The && keeps the end
  // where it is if the pointer could not be moved.
  EXPECT_TRUE(SetFilePointerEx(handle, size, nullptr, FILE_BEGIN) && SetEndOfFile(handle));
  CloseHandle(handle);
  EXPECT_EQ(util::FileSize(file), 5LL << 30);
}

TEST_F(WindowsFilesTest, MissingAndWrongKindsOfPathsAreErrors) {
  EXPECT_FALSE(util::FileSize(In("没有.mp4")));
  // A folder has no file size, yet CheckFileExists below accepts it: that one asks only whether
  // something is at the path.
  EXPECT_FALSE(util::FileSize(U8String(dir_)));
  EXPECT_FALSE(util::ReadFile(In("没有.txt")));
  EXPECT_FALSE(util::CheckFileExists(In("没有.txt")));
  EXPECT_TRUE(util::CheckFileExists(U8String(dir_)));

  auto removed = util::RemoveFile(In("没有.txt"));
  // An ASSERT, since error() may be read only when there is no value.
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().code, ENOENT);

  // A plain file stands where MkdirAll needs a parent folder, so the call must fail and not report
  // the path as made.
  ASSERT_TRUE(util::WriteFile(In("挡路"), std::string_view("x")));
  EXPECT_FALSE(util::MkdirAll(In("挡路\\子"), 0755));
  // Absent content is an error, unlike empty content, and must not leave an empty file behind,
  // which the next line checks.
  EXPECT_FALSE(util::WriteFile(In("空"), std::nullopt));
  EXPECT_FALSE(fs::exists(U8Path(In("空"))));
}

TEST_F(WindowsFilesTest, RemovesFilesAndEmptyFolders) {
  ASSERT_TRUE(util::MkdirAll(In("空 文件夹"), 0755));
  ASSERT_TRUE(util::WriteFile(In("文件.txt"), std::string_view("x")));
  EXPECT_TRUE(util::RemoveFile(In("空 文件夹")));
  EXPECT_TRUE(util::RemoveFile(In("文件.txt")));
  // Looks at the folder itself, so a removal that answers true but leaves something behind still
  // fails.
  EXPECT_TRUE(fs::is_empty(dir_));
}

}  // namespace
