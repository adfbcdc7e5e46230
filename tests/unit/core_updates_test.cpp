// Starting the updater, swapping in the copy it leaves behind, and the codec
// package on a system that cannot take it. The updater is a small script
// that records the arguments it was started with.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "app/core/core.h"
#include "app/core/updates.h"
#include "app/shell/context.h"
#include "support/recording_shell.h"
#include "support/temp_dir.h"
#include "common/util/base64.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
namespace updates = core::updates;

using testsupport::Slurp;

// The stream is closed when the statement ends. This matters for the script below, because Linux
// refuses to start a program file that is still open for writing.
void Write(const fs::path& path, const std::string& content) { std::ofstream(path, std::ios::binary) << content; }

// An updater that writes its argument count and first argument to args.txt
// in the folder it was started in.
void WriteFakeUpdater(const fs::path& path) {
  // The script writes to args.part and then renames it, so args.txt appears only once it is
  // complete. WaitForFile checks for existence alone and would otherwise let a test read half a
  // file.
  Write(path, "#!/bin/sh\nprintf '%s\\n%s' \"$#\" \"$1\" > args.part && mv args.part args.txt\n");
  fs::permissions(path, fs::perms::owner_all);
}

// Looks every 20 ms, so a limit of 5 s gives 250 looks. The last check after the loop catches a
// file that appears during the final sleep.
bool WaitForFile(const fs::path& path, std::chrono::milliseconds limit) {
  for (auto waited = 0ms; waited < limit; waited += 20ms) {
    if (fs::exists(path)) return true;
    std::this_thread::sleep_for(20ms);
  }
  return fs::exists(path);
}

// A window that notes when it is asked to quit.
class QuitRecordingShell : public testsupport::RecordingShell {
 public:
  // Stores the raw ticks of the steady clock, with 0 meaning that no quit was requested. The value
  // is atomic because the quit arrives while the test thread is sleeping, and so from another
  // thread.
  void Quit() override { quitAt = std::chrono::steady_clock::now().time_since_epoch().count(); }
  std::atomic<long long> quitAt{0};
};

// The context refers to the window, and the app is given the context's address in SetUp. Members
// are destroyed in reverse order, so the app goes first and both outlive it.
class UpdaterTest : public testsupport::TempDirTest {
 protected:
  QuitRecordingShell window;
  shell::Context context{window};
  core::Core app;
  void SetUp() override {
    TempDirTest::SetUp();
    app.Start(&context);
  }
};

TEST_F(UpdaterTest, StartsTheUpdaterWithTheListInBase64ThenQuits) {
  WriteFakeUpdater(updates::UpdaterName());
  // The blanks, quotes and ampersand would be easy to split or alter on a command line, which is
  // why the list travels as Base64.
  const std::string files = R"([{"name":"app 1.exe","url":"https://x/y?a=1&b=\"2\""}])";

  const auto before = std::chrono::steady_clock::now();
  ASSERT_TRUE(app.RunUpdateProgram(files));
  EXPECT_EQ(window.quitAt.load(), 0) << "the call returns before the quit";

  ASSERT_TRUE(WaitForFile("args.txt", 5s));
  const std::string args = Slurp("args.txt");
  const size_t newline = args.find('\n');
  ASSERT_NE(newline, std::string::npos);
  // Exactly one argument arrived, so the blank in "app 1.exe" did not break the list apart.
  EXPECT_EQ(args.substr(0, newline), "1");
  auto decoded = util::Base64Decode(args.substr(newline + 1));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, files);

  for (int i = 0; i < 250 && window.quitAt.load() == 0; ++i) std::this_thread::sleep_for(20ms);
  ASSERT_NE(window.quitAt.load(), 0);
  // Turns the stored ticks back into a time point of the same clock. The start was taken before
  // the call, so the delay includes the launch of the updater.
  const auto delay =
      std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(window.quitAt.load())) - before;
  EXPECT_GE(delay, 450ms);
}

TEST_F(UpdaterTest, RefusesEmptyListsAndStartsNothing) {
  WriteFakeUpdater(updates::UpdaterName());
  for (const char* files : {"", "[]"}) {
    auto run = app.RunUpdateProgram(files);
    ASSERT_FALSE(run) << files;
    EXPECT_EQ(run.error().message, "没有更新文件");
  }
  // Waits well beyond the 450 ms that the successful start is checked against, so a quit that was
  // wrongly scheduled would have time to show.
  std::this_thread::sleep_for(700ms);
  EXPECT_FALSE(fs::exists("args.txt"));
  EXPECT_EQ(window.quitAt.load(), 0);
}

TEST_F(UpdaterTest, MissingOrBrokenUpdaterFailsWithoutQuitting) {
  const std::string updater = (fs::current_path() / updates::UpdaterName()).string();
  auto missing = app.RunUpdateProgram(R"(["a"])");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "更新程序不存在: " + updater);

  Write(updater, "not a program");
  // The file now exists but has no execute permission, so the check for a missing updater passes
  // and the start itself fails, giving the second message.
  fs::permissions(updater, fs::perms::owner_read | fs::perms::owner_write);
  auto broken = app.RunUpdateProgram(R"(["a"])");
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().message.starts_with("启动更新程序失败: ")) << broken.error().message;
  std::this_thread::sleep_for(700ms);
  EXPECT_EQ(window.quitAt.load(), 0);
}

class UpdaterSwapTest : public testsupport::TempDirTest {};

TEST_F(UpdaterSwapTest, TheLeftCopyReplacesTheUpdater) {
  struct Case {
    const char* name;
    bool updater, temp;
    const char* expected;  // content of the updater afterwards; nullptr: none
  };
  const Case cases[] = {
      {"both", true, true, "new"},
      {"only the copy", false, true, "new"},
      {"only the updater", true, false, "old"},
      {"neither", false, false, nullptr},
  };
  for (const Case& c : cases) {
    // The cases share one folder, so each begins by removing what the last one left. fs::remove
    // simply returns false for a missing file.
    fs::remove(updates::UpdaterName());
    fs::remove(updates::UpdaterTempName());
    if (c.updater) Write(updates::UpdaterName(), "old");
    if (c.temp) Write(updates::UpdaterTempName(), "new");

    updates::handleUpdateTempFile();

    EXPECT_FALSE(fs::exists(updates::UpdaterTempName())) << c.name;
    if (c.expected) {
      EXPECT_EQ(Slurp(updates::UpdaterName()), c.expected) << c.name;
    } else {
      EXPECT_FALSE(fs::exists(updates::UpdaterName())) << c.name;
    }
  }
}

TEST_F(UpdaterSwapTest, AFolderInTheWayKeepsTheOldCopy) {
  // The inner folder keeps the target from being empty, so neither a plain remove nor a rename can
  // replace it. The new copy must then stay where it is instead of being lost.
  fs::create_directories(fs::path(updates::UpdaterName()) / "inside");
  Write(updates::UpdaterTempName(), "new");
  updates::handleUpdateTempFile();
  EXPECT_TRUE(fs::is_directory(updates::UpdaterName()));
  EXPECT_EQ(Slurp(updates::UpdaterTempName()), "new");
}

TEST_F(UpdaterSwapTest, CodecPackageIsRefusedWithWhatToInstallInstead) {
  fs::create_directories("HEVC");
  Write("HEVC/pkg.AppxBundle", "bundle");
  // An existing file, a path with backslashes and an empty path get the same refusal, so the
  // answer does not depend on the path.
  for (const char* path : {"HEVC/pkg.AppxBundle", "HEVC\\HEVC VideoExtension_2.1.41.0.AppxBundle", ""}) {
    auto installed = updates::InstallAppxPackage(path);
    ASSERT_FALSE(installed) << path;
    EXPECT_NE(installed.error().message.find("Windows"), std::string::npos) << installed.error().message;
    EXPECT_NE(installed.error().message.find("gstreamer1.0-libav"), std::string::npos);
  }
}

}  // namespace
