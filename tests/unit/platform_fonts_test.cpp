// Installing fonts into the user's font folder with the real fontconfig
// tools. HOME and the XDG folders point into the test's own folder, so the
// real user's fonts and caches are never touched.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "app/core/fonts.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace fonts = core::fonts;

// A real font to install; every Debian desktop has it.
const char* kSystemFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

using testsupport::Slurp;

// The overrides last for one test. A test may lay another ScopedEnv over them, which ends with the
// test body and so before TearDown restores these.
class FontInstallTest : public testsupport::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    home_ = std::make_unique<testsupport::ScopedEnv>("HOME", (dir() / "home").c_str());
    data_ = std::make_unique<testsupport::ScopedEnv>("XDG_DATA_HOME", (dir() / "data").c_str());
    cache_ = std::make_unique<testsupport::ScopedEnv>("XDG_CACHE_HOME", (dir() / "cache").c_str());
    config_ = std::make_unique<testsupport::ScopedEnv>("XDG_CONFIG_HOME", (dir() / "config").c_str());
    // The home folder is the one folder created in advance. The data, cache and config folders do
    // not exist yet when a test starts.
    fs::create_directories(dir() / "home");
  }
  void TearDown() override {
    // Restores the variables in the reverse order of SetUp, before the base class ends the test
    // folder.
    config_.reset();
    cache_.reset();
    data_.reset();
    home_.reset();
    TempDirTest::TearDown();
  }

 private:
  std::unique_ptr<testsupport::ScopedEnv> home_, data_, cache_, config_;
};

// Both kinds of slash separate elements, and everything before the last one is discarded. A name
// such as ../../.bashrc therefore ends up inside the font folder instead of climbing out of it.
TEST_F(FontInstallTest, SystemPathUsesOnlyTheFinalNameElement) {
  struct Case {
    const char* name;
    std::string expected;
  };
  const std::string folder = (dir() / "data" / "fonts").string();
  const Case cases[] = {
      {"Ma Shan Zheng.ttf", folder + "/Ma Shan Zheng.ttf"},
      {"../../.bashrc", folder + "/.bashrc"},
      {"..\\..\\evil.ttf", folder + "/evil.ttf"},
      {"/etc/passwd", folder + "/passwd"},
  };
  for (const Case& c : cases) {
    auto path = fonts::SystemFontPath(c.name);
    ASSERT_TRUE(path) << c.name;
    EXPECT_EQ(*path, c.expected);
  }
  // In these names the last element is empty, a dot or two dots, none of which can name a file. A
  // trailing slash is not skipped, so a/ is refused and not read as a. The message repeats the
  // name as given.
  for (const char* bad : {"", ".", "fonts/..", "a/"}) {
    auto path = fonts::SystemFontPath(bad);
    ASSERT_FALSE(path) << bad;
    EXPECT_EQ(path.error().message, std::string("字体名称无效: ") + bad);
  }
}

TEST_F(FontInstallTest, RelativeDataHomeFallsBackToTheHomeFolder) {
  // Covers the fixture's absolute value for this test. A relative data folder is ignored and the
  // default below HOME is used.
  testsupport::ScopedEnv relative("XDG_DATA_HOME", "relative/data");
  auto path = fonts::SystemFontPath("a.ttf");
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, (dir() / "home" / ".local" / "share" / "fonts" / "a.ttf").string());
}

TEST_F(FontInstallTest, InstalledFontIsCopiedAndFontconfigSeesIt) {
  ASSERT_TRUE(fs::exists(kSystemFont)) << kSystemFont << " is missing: scripts/setup.sh installs fonts-dejavu-core";
  fs::create_directories("fonts");
  fs::copy_file(kSystemFont, "fonts/ZcSample.ttf");
  // Makes sure that the font is unknown beforehand, so the positive answers further down must come
  // from the installation.
  ASSERT_FALSE(fonts::isFontInstalledInSystem("ZcSample.ttf"));

  auto target = fonts::SystemFontPath("ZcSample.ttf");
  ASSERT_TRUE(target);
  // Nothing in the test creates the target's folder, so the calls under test have to do it.
  auto installed = fonts::installFontToSystem("fonts/ZcSample.ttf", *target);
  ASSERT_TRUE(installed) << installed.error().message;
  EXPECT_EQ(Slurp(*target), Slurp(kSystemFont));
  EXPECT_TRUE(fonts::isFontInstalledInSystem("ZcSample.ttf"));
  // The folder part of the name is ignored; the file name decides.
  EXPECT_TRUE(fonts::isFontInstalledInSystem("elsewhere/ZcSample.ttf"));

  // Once the file is gone, only fontconfig's own answer counts.
  fs::remove(*target);
  EXPECT_FALSE(fonts::isFontInstalledInSystem("ZcSample.ttf"));
}

TEST_F(FontInstallTest, PresenceComesFromFamilyOrFileNames) {
  ASSERT_TRUE(fs::exists(kSystemFont)) << kSystemFont << " is missing: scripts/setup.sh installs fonts-dejavu-core";
  struct Case {
    const char* name;
    bool installed;
  };
  // The names are compared with the fonts already on the system. An empty name needs its own
  // refusal, since an empty string is contained in every family name.
  const Case cases[] = {
      {"DejaVu Sans.otf", true},       // family contains the base name
      {"dejavu sans", true},           // case-insensitive, no extension
      {"../../DejaVuSans.ttf", true},  // a file of that name is installed
      {"ZcNoSuchFont-Regular.ttf", false},
      {"", false},
      {"..", false},
  };
  for (const Case& c : cases) EXPECT_EQ(fonts::isFontInstalledInSystem(c.name), c.installed) << c.name;
}

TEST_F(FontInstallTest, CopyFailuresSayWhatWentWrong) {
  auto target = fonts::SystemFontPath("ZcSample.ttf");
  ASSERT_TRUE(target);
  auto missing = fonts::installFontToSystem("fonts/missing.ttf", *target);
  ASSERT_FALSE(missing);
  // The full text is compared: the step that failed, the path as the caller gave it, and the
  // reason.
  EXPECT_EQ(missing.error().message, "复制字体文件失败: open fonts/missing.ttf: no such file or directory");

  // A folder the user may not write to. Folder modes do not stop root, but
  // sysfs refuses new files to everyone.
  std::ofstream("local.ttf") << "font";
  const fs::path folder = fs::path(*target).parent_path();
  fs::create_directories(folder);
  // The folder can still be listed and entered, but no file can be created in it.
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  const fs::path refused = geteuid() == 0 ? fs::path("/sys/kernel/zentacut-font-test.ttf") : fs::path(*target);
  auto denied = fonts::installFontToSystem("local.ttf", refused.string());
  // Write access comes back before the first assertion, because a failed one leaves the test at
  // once and the folder would stay read-only.
  fs::permissions(folder, fs::perms::owner_all);
  ASSERT_FALSE(denied);
  // As root the outcome depends on how the system words its refusal. Any reason other than missing
  // permission skips the test instead of failing it.
  if (geteuid() == 0 && !denied.error().message.starts_with("权限不足")) {
    GTEST_SKIP() << "this system refuses " << refused << " in another way: " << denied.error().message;
  }
  EXPECT_TRUE(denied.error().message.starts_with(
      "权限不足，无法将字体复制到系统目录，请以管理员身份运行程序或手动安装字体: open "))
      << denied.error().message;
  // A refused copy must not leave an empty or partial file behind.
  EXPECT_FALSE(fs::exists(refused));
}

TEST_F(FontInstallTest, GuideRefusesAMissingFile) {
  // An empty path is treated like a missing file, so its message ends right after the colon.
  for (const char* path : {"", "fonts/none.ttf"}) {
    auto shown = fonts::ShowFontInstallGuide(path);
    ASSERT_FALSE(shown) << path;
    EXPECT_EQ(shown.error().message, std::string("字体文件不存在: ") + path);
  }
}

}  // namespace
