/*
 * Exercises the file helpers in util on a real file system: building output folders, writing,
 * copying, measuring, removing and replacing files, and deciding whether a path lies inside a
 * folder. The fixtures derive from TempDirTest, and the tests use relative paths, so they depend
 * on the working folder that it sets up. Test data is mostly written and read back with Put and
 * Slurp, so a helper is not checked by means of itself. Errors are compared as whole messages,
 * which makes their wording part of what callers can rely on. The last test forks a process and
 * kills it in the middle of saving, so this code needs a POSIX system.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"
#include "common/util/files.h"
#include "common/util/inside.h"
#include "common/util/replace_file.h"
#include "common/util/paths.h"

namespace fs = std::filesystem;

namespace {

using testsupport::Slurp;

// The temporary stream is closed when the statement ends, so the content can be read as soon as
// Put returns. An existing file is truncated.
void Put(const fs::path& path, const std::string& content) { std::ofstream(path, std::ios::binary) << content; }

// Bytes that are not text: every value, more than one copy buffer long.
std::string BinaryContent() {
  std::string bytes;
  // The i / 7 term shifts the pattern as it goes. Without it the bytes would repeat every 256, and
  // blocks copied in the wrong order could go unnoticed. The largest product is about 26 million,
  // well within int.
  for (int i = 0; i < 200000; ++i) bytes += static_cast<char>((i * 131 + i / 7) & 0xff);
  return bytes;
}

using GetOutputDirTest = testsupport::TempDirTest;

// Kinds other than the two named ones, here 0 and 7, add no leading folder, so the path starts at
// the working folder. A trailing slash in the subfolder is dropped: "speech/" gives temp/speech.
TEST_F(GetOutputDirTest, BuildsAndCreatesTheFolder) {
  struct Case {
    int kind;
    const char* subFolder;
    const char* fileName;
    const char* path;    // relative to the working folder
    const char* folder;  // what must exist afterwards
  };
  const Case cases[] = {
      {util::kTempDir, "frame/42", "", "temp/frame/42", "temp/frame/42"},
      {util::kOutputDir, "", "a.mp4", "output/a.mp4", "output"},
      {util::kTempDir, "speech/", "", "temp/speech", "temp/speech"},
      {util::kOutputDir, "jianying", "draft.xml", "output/jianying/draft.xml", "output/jianying"},
      {0, "audio", "x.wav", "audio/x.wav", "audio"},
      {7, "", "", "", "."},
  };
  const fs::path cwd = fs::current_path();
  for (const auto& c : cases) {
    auto path = util::GetOutputDir(c.kind, c.subFolder, c.fileName);
    ASSERT_TRUE(path) << c.path << ": " << path.error().message;
    // Joining an empty path would append a slash to the working folder, so that case is compared
    // with the folder itself.
    std::string expected = *c.path ? (cwd / c.path).string() : cwd.string();
    EXPECT_EQ(*path, expected);
    EXPECT_TRUE(fs::is_directory(c.folder)) << c.folder;
  }
  // Only the folders are created; the file named in the path is left to the caller.
  EXPECT_FALSE(fs::exists("output/a.mp4"));
  EXPECT_FALSE(fs::exists("output/jianying/draft.xml"));
}

TEST_F(GetOutputDirTest, FailsWhenAFileIsInTheWay) {
  // A plain file takes the name of the first folder needed. The error has to name that file, not
  // the full temp/frame/1 path.
  Put("temp", "not a folder");
  auto path = util::GetOutputDir(util::kTempDir, "frame/1", "");
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().message, "mkdir " + (fs::current_path() / "temp").string() + ": not a directory");
}

using WriteFileTest = testsupport::TempDirTest;

TEST_F(WriteFileTest, WritesExactlyTheGivenBytes) {
  struct Case {
    const char* what;
    std::string old;  // previous content, or empty for no file
    std::string content;
  };
  // The NUL case passes its length of 4, because a string built from the literal alone would end
  // after "a". The last case starts with 100 bytes, so a write that did not truncate would leave
  // 97 old ones behind "new".
  const Case cases[] = {
      {"empty content makes an empty file", "", ""},
      {"text", "", "hello"},
      {"bytes with NUL", "", std::string("a\0b\xff", 4)},
      {"shorter content truncates", std::string(100, 'o'), "new"},
  };
  for (const auto& c : cases) {
    // Removing a file that is not there is no error, so this also works for the first case. Each
    // case then starts with just the old content it asks for.
    fs::remove("out.bin");
    if (!c.old.empty()) Put("out.bin", c.old);
    auto written = util::WriteFile("out.bin", c.content);
    ASSERT_TRUE(written) << c.what << ": " << written.error().message;
    // Checked apart from the content, so that the empty case does not depend on what Slurp gives
    // for a missing file.
    ASSERT_TRUE(fs::exists("out.bin")) << c.what;
    EXPECT_EQ(Slurp("out.bin"), c.content) << c.what;
  }
}

// Absent content differs from empty content: an empty string makes an empty file, while nullopt
// must fail before the file is opened.
TEST_F(WriteFileTest, AbsentContentFailsAndCreatesNothing) {
  auto written = util::WriteFile("out.bin", std::nullopt);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message, "文件内容为空");
  EXPECT_FALSE(fs::exists("out.bin"));
}

// WriteFile does not create parent folders, unlike GetOutputDir.
TEST_F(WriteFileTest, MissingFolderGivesTheSystemError) {
  auto written = util::WriteFile("missing/out.bin", "x");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message, "open missing/out.bin: no such file or directory");
}

using CopyFileTest = testsupport::TempDirTest;

TEST_F(CopyFileTest, CopiesEveryByteAndReplacesTheTarget) {
  const std::string content = BinaryContent();
  Put("source.bin", content);
  // The old target is 100000 bytes longer than the source, so leftover bytes would show if the
  // copy did not truncate it.
  Put("target.bin", std::string(300000, 'o'));
  auto copied = util::CopyFile("source.bin", "target.bin");
  ASSERT_TRUE(copied) << copied.error().message;
  EXPECT_EQ(Slurp("target.bin"), content);
  EXPECT_EQ(Slurp("source.bin"), content);
}

TEST_F(CopyFileTest, ReportsWhichSideFailed) {
  Put("source.bin", "x");
  struct Case {
    const char* source;
    const char* target;
    const char* error;
  };
  // The message starts with the step that failed. A folder can be opened for reading on Linux, so
  // that case fails only at the first read, and it uses target2.bin to stay out of the final check
  // on target.bin.
  const Case cases[] = {
      {"nope.bin", "target.bin", "open nope.bin: no such file or directory"},
      {"source.bin", "no/target.bin", "open no/target.bin: no such file or directory"},
      {".", "target2.bin", "read .: is a directory"},
  };
  for (const auto& c : cases) {
    auto copied = util::CopyFile(c.source, c.target);
    ASSERT_FALSE(copied) << c.source;
    EXPECT_EQ(copied.error().message, c.error);
  }
  EXPECT_FALSE(fs::exists("target.bin")) << "a missing source must not create the target";
}

using FileSizeTest = testsupport::TempDirTest;

// A path that goes through a file, such as clip.mp4/inner, is reported as missing, just like a
// name that does not exist. A folder exists but gets its own message, as its size would mean
// nothing. An empty file is valid and gives 0.
TEST_F(FileSizeTest, GivesTheBytesOfRegularFilesOnly) {
  Put("clip.mp4", "twelve bytes");
  Put("empty.mp4", "");
  fs::create_directory("folder");
  struct Case {
    const char* path;
    int64_t size;       // when it must succeed
    const char* error;  // empty when it must succeed
  };
  const Case cases[] = {
      {"clip.mp4", 12, ""},
      {"empty.mp4", 0, ""},
      {"missing.mp4", 0, "文件不存在: missing.mp4"},
      {"clip.mp4/inner", 0, "文件不存在: clip.mp4/inner"},
      {"folder", 0, "不是普通文件: folder"},
  };
  for (const auto& c : cases) {
    auto size = util::FileSize(c.path);
    if (*c.error == '\0') {
      ASSERT_TRUE(size) << c.path << ": " << size.error().message;
      EXPECT_EQ(*size, c.size) << c.path;
    } else {
      ASSERT_FALSE(size) << c.path;
      EXPECT_EQ(size.error().message, c.error);
    }
  }
}

// Points HOME at a folder inside the temporary one, so that the tests never touch the real
// desktop.
class CopyFileToDesktopTest : public testsupport::TempDirTest {
 protected:
  void SetUp() override {
    // Must come first: the folders below are created by relative names, and HOME is built from the
    // working folder.
    TempDirTest::SetUp();
    fs::create_directories("home/Desktop");
    fs::create_directories("videos");
    home_.emplace("HOME", (fs::current_path() / "home").c_str());
  }
  void TearDown() override {
    // The variable is released before the folder it points to goes away, the reverse of the order
    // in SetUp.
    home_.reset();
    TempDirTest::TearDown();
  }

 private:
  // Optional because the value can only be built once SetUp has made the folder, and must end in
  // TearDown, before the fixture itself is destroyed.
  std::optional<testsupport::ScopedEnv> home_;
};

TEST_F(CopyFileToDesktopTest, CopiesUnderItsOwnNameAndOverwrites) {
  Put("videos/clip.mp4", "first");
  ASSERT_TRUE(util::CopyFileToDesktop("videos/clip.mp4"));
  EXPECT_EQ(Slurp("home/Desktop/clip.mp4"), "first");

  // Shorter than the first content, so a copy that overwrote without truncating would leave
  // "2ndst".
  Put("videos/clip.mp4", "2nd");
  auto copied = util::CopyFileToDesktop("videos/clip.mp4");
  ASSERT_TRUE(copied) << copied.error().message;
  EXPECT_EQ(Slurp("home/Desktop/clip.mp4"), "2nd");
}

TEST_F(CopyFileToDesktopTest, NeedsTheHomeFolderAndMakesTheDesktop) {
  Put("videos/clip.mp4", "x");
  {
    // A null value removes the variable. The inner block ends its effect, so the fixture's HOME is
    // back for the rest of the test.
    testsupport::ScopedEnv noHome("HOME", nullptr);
    auto copied = util::CopyFileToDesktop("videos/clip.mp4");
    ASSERT_FALSE(copied);
    EXPECT_EQ(copied.error().message, "$HOME is not defined");
  }
  // The folder is empty here, so a plain remove is enough. The next copy must create it again.
  fs::remove("home/Desktop");
  auto copied = util::CopyFileToDesktop("videos/clip.mp4");
  ASSERT_TRUE(copied) << copied.error().message;
  EXPECT_EQ(Slurp("home/Desktop/clip.mp4"), "x");

  // A file where the desktop folder should be is reported, not overwritten.
  fs::remove_all("home/Desktop");
  Put("home/Desktop", "not a folder");
  copied = util::CopyFileToDesktop("videos/clip.mp4");
  ASSERT_FALSE(copied);
  EXPECT_EQ(Slurp("home/Desktop"), "not a folder");
}

// The source has to be opened before the target is created; otherwise a failed copy would leave an
// empty file on the desktop.
TEST_F(CopyFileToDesktopTest, AMissingSourceLeavesNoFileBehind) {
  auto copied = util::CopyFileToDesktop("videos/none.mp4");
  ASSERT_FALSE(copied);
  EXPECT_EQ(copied.error().message, "open videos/none.mp4: no such file or directory");
  EXPECT_FALSE(fs::exists("home/Desktop/none.mp4"));
}

using RemoveFileTest = testsupport::TempDirTest;

// Removal is not recursive. A folder with content is refused, and the last check makes sure that
// nothing inside it was deleted before the failure.
TEST_F(RemoveFileTest, RemovesAFileOrAnEmptyFolderOnly) {
  Put("file.txt", "x");
  fs::create_directory("empty");
  fs::create_directories("full/inner");
  struct Case {
    const char* path;
    const char* error;  // empty when it must succeed
  };
  const Case cases[] = {
      {"file.txt", ""},
      {"empty", ""},
      {"full", "remove full: directory not empty"},
      {"nope", "remove nope: no such file or directory"},
  };
  for (const auto& c : cases) {
    auto removed = util::RemoveFile(c.path);
    if (*c.error == '\0') {
      EXPECT_TRUE(removed) << c.path << ": " << removed.error().message;
      EXPECT_FALSE(fs::exists(c.path)) << c.path;
    } else {
      ASSERT_FALSE(removed) << c.path;
      EXPECT_EQ(removed.error().message, c.error);
    }
  }
  EXPECT_TRUE(fs::exists("full/inner"));
}

using CheckFileExistsTest = testsupport::TempDirTest;

// An empty path and a path that goes through a plain file both answer false; neither may throw.
TEST_F(CheckFileExistsTest, TrueForFilesAndFolders) {
  Put("file.txt", "");
  fs::create_directory("folder");
  EXPECT_TRUE(util::CheckFileExists("file.txt"));
  EXPECT_TRUE(util::CheckFileExists("folder"));
  EXPECT_FALSE(util::CheckFileExists("nope"));
  EXPECT_FALSE(util::CheckFileExists(""));
  EXPECT_FALSE(util::CheckFileExists("file.txt/below"));
}

using OpenTest = testsupport::TempDirTest;

// Only the refusal is tested: with an existing path these start the desktop's programs.
TEST_F(OpenTest, MissingPathIsRefusedBeforeAnythingStarts) {
  auto revealed = util::OpenFilePath("videos/none.mp4");
  ASSERT_FALSE(revealed);
  EXPECT_EQ(revealed.error().message, "文件路径不存在: videos/none.mp4");

  auto opened = util::OpenFile("videos/none.mp4");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().message, "文件路径不存在: videos/none.mp4");
}

using ReadFileTest = testsupport::TempDirTest;

TEST_F(ReadFileTest, ReadsWholeFilesAndReportsMissingOnes) {
  // The content includes NUL bytes and is long enough to need more than a single small read, so
  // stopping early would show.
  const std::string content = BinaryContent();
  Put("data.bin", content);
  auto read = util::ReadFile("data.bin");
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(*read, content);

  auto missing = util::ReadFile("nope.bin");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "open nope.bin: no such file or directory");
}

using IsInsideTest = testsupport::TempDirTest;

// Paths are judged by where they lead, not by their text. The ".." path and the one through the
// link both start with work but end up in elsewhere, so they are outside. A path that does not
// exist yet can still be inside, and the folder does not count as inside itself, with or without a
// trailing slash.
TEST_F(IsInsideTest, OnlyPathsBelowTheFolderAreInside) {
  fs::create_directories("work/output/sub");
  fs::create_directories("elsewhere");
  // The link target is made absolute because a relative one would be resolved from the link's own
  // folder, as work/elsewhere.
  fs::create_directory_symlink(fs::absolute("elsewhere"), "work/link");
  struct Case {
    std::string path;
    bool inside;
  };
  const std::string absolute = fs::absolute("work/output/a.mp4").string();
  for (const Case& c : std::vector<Case>{{"work/output/a.mp4", true},
                                         {"work/output/sub", true},
                                         {absolute, true},
                                         {"work/output/missing/deeper.mp4", true},
                                         {"work", false},
                                         {"work/", false},
                                         {"work/output/../../elsewhere", false},
                                         {"work/link/x.mp4", false},
                                         {"/etc/passwd", false},
                                         {"elsewhere", false}}) {
    EXPECT_EQ(util::IsInside(c.path, "work"), c.inside) << c.path;
  }
}

using ReplaceFileTest = testsupport::TempDirTest;

// The new content reaches its place by a rename, as the error for a folder shows. The entry counts
// prove that no helper file remains, after success or after failure.
TEST_F(ReplaceFileTest, ReplacesTheWholeFileWithItsModeAndLeavesNoTemporaryFile) {
  Put("settings.yaml", "old");
  ASSERT_TRUE(util::ReplaceFile("settings.yaml", "new content", 0600));
  EXPECT_EQ(Slurp("settings.yaml"), "new content");
  // The mask keeps only the nine read, write and execute bits, which must be exactly 0600 and not
  // the mode of the old file.
  EXPECT_EQ(fs::status("settings.yaml").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 1);

  fs::create_directory("folder.yaml");
  // A file cannot be renamed over a folder, so this fails at the last step, when the new content
  // has already been written elsewhere.
  auto refused = util::ReplaceFile("folder.yaml", "x", 0644);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "rename folder.yaml: is a directory");
  EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 2) << "no temporary file is left";
}

// A process killed at any moment of a save leaves the old or the new file.
TEST_F(ReplaceFileTest, AKilledWriterLeavesTheOldOrTheNewContent) {
  const std::string before(300000, 'a');
  // 400000 bytes against 300000 before, so a cut or mixed file matches neither, and the size in
  // the failure message hints at what happened.
  const std::string after = BinaryContent() + BinaryContent();
  Put("library.json", before);
  // The delay grows from 200 to 4550 microseconds over the 30 rounds, so the kill lands at
  // different points of a save. A round may start with either content, as both are acceptable.
  for (int round = 0; round < 30; ++round) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child loops until it is killed and never returns, so it cannot run the rest of the tests
    // a second time.
    if (child == 0) {
      for (;;) {
        (void)util::ReplaceFile("library.json", after, 0644);
        (void)util::ReplaceFile("library.json", before, 0644);
      }
    }
    // Kill it somewhere in the middle of a write, a little later each round.
    std::this_thread::sleep_for(std::chrono::microseconds(200 + round * 150));
    // SIGKILL cannot be caught, so the child gets no chance to finish or tidy up.
    kill(child, SIGKILL);
    int status = 0;
    // Waits until the child is really gone, so that nothing changes the file while it is read, and
    // no zombie process is left.
    waitpid(child, &status, 0);
    std::string content = Slurp("library.json");
    EXPECT_TRUE(content == before || content == after) << "round " << round << ": " << content.size() << " bytes";
  }
}

}  // namespace
