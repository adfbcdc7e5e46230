/*
 * Creates launchers through util and checks the resulting file on disk. The fixture builds
 * home/Desktop under the test's current folder and points HOME there, so the calls under test work
 * on that folder. Tests then read back the text and mode, or compare the exact error when HOME or
 * the Desktop folder is missing.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "support/temp_dir.h"
#include "common/util/shortcut.h"

namespace fs = std::filesystem;

namespace {

class DesktopShortcutTest : public testsupport::TempDirTest {
 protected:
  void SetUp() override {
    // Must run first, because home_ is taken from the current folder on the next line.
    TempDirTest::SetUp();
    home_ = fs::current_path() / "home";
    fs::create_directories(home_ / "Desktop");
    homeEnv_.emplace("HOME", home_.c_str());
  }
  void TearDown() override {
    // Undone in the reverse order of SetUp: HOME is let go before the base class cleans up.
    homeEnv_.reset();
    TempDirTest::TearDown();
  }

  fs::path launcher() const { return home_ / "Desktop/Zentacut.desktop"; }

  fs::path home_;

 private:
  // Optional, because the guard can be built only once home_ is known and must end in TearDown,
  // before the fixture itself is destroyed.
  std::optional<testsupport::ScopedEnv> homeEnv_;
};

TEST_F(DesktopShortcutTest, CreatesAnExecutableLauncherForThisProgram) {
  EXPECT_FALSE(util::CheckDesktopShortcutExists("Zentacut"));
  auto created = util::CreateDesktopShortcut("Zentacut");
  ASSERT_TRUE(created) << created.error().message;
  EXPECT_TRUE(util::CheckDesktopShortcutExists("Zentacut"));

  std::ifstream in(launcher());
  std::ostringstream text;
  text << in.rdbuf();
  const fs::path program = fs::read_symlink("/proc/self/exe");
  EXPECT_NE(text.str().find("Exec=\"" + program.string() + "\"\n"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("Path=" + program.parent_path().string() + "\n"), std::string::npos) << text.str();

  struct stat info {};
  ASSERT_EQ(stat(launcher().c_str(), &info), 0);
  // 07777 drops the file type bits and keeps the permission, set-id and sticky bits, so the mode
  // must be exactly 0755.
  EXPECT_EQ(info.st_mode & 07777, 0755u);
}

TEST_F(DesktopShortcutTest, ReplacesALauncherThatLostItsExecuteBit) {
  std::ofstream(launcher()) << "[Desktop Entry]\nstale\n";
  // An existing launcher without execute permission must come out as 0755, so writing new text
  // into the old file would not be enough.
  fs::permissions(launcher(), fs::perms(0644));
  ASSERT_TRUE(util::CreateDesktopShortcut("Zentacut"));

  struct stat info {};
  ASSERT_EQ(stat(launcher().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0755u);
  std::ifstream in(launcher());
  std::ostringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str().find("stale"), std::string::npos);
}

TEST_F(DesktopShortcutTest, WithoutAHomeThereIsNoShortcut) {
  testsupport::ScopedEnv noHome("HOME", nullptr);
  EXPECT_FALSE(util::CheckDesktopShortcutExists("Zentacut"));
  auto created = util::CreateDesktopShortcut("Zentacut");
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().message, "无法获取用户主目录: $HOME is not defined");
}

TEST_F(DesktopShortcutTest, AMissingDesktopFolderIsTheError) {
  // fs::remove deletes only an empty folder, which Desktop still is here.
  fs::remove(home_ / "Desktop");
  auto created = util::CreateDesktopShortcut("Zentacut");
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().message, "open " + launcher().string() + ": no such file or directory");
  // A failed call must not create the folder on its own.
  EXPECT_FALSE(fs::exists(home_ / "Desktop"));
}

}  // namespace
