/*
 * Pins down where the token file lives, what it holds and which permissions it gets. The folder
 * depends on HOME and XDG_CACHE_HOME, so the tests steer the code by setting those variables
 * through scoped guards. The file tests share a fixture with a new, empty home folder; they store
 * through util::SetUserToken, then check both the raw file and what util::GetUserToken reads back.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "support/temp_dir.h"
#include "common/util/token.h"

namespace fs = std::filesystem;

namespace {

// The mask drops the file type bits, so the result compares directly with values such as 0600. If
// stat fails, the check is recorded and the zeroed struct gives 0.
mode_t ModeOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

using testsupport::Slurp;

using TokenFolderTest = testsupport::TempDirTest;

TEST_F(TokenFolderTest, FollowsHomeThenXdgCacheHomeThenAppData) {
  struct Case {
    const char* home;  // nullptr: unset
    const char* xdg;
    const char* folder;
  };
  const Case cases[] = {
      {"/home/ann", "/var/cache/ann", "/home/ann/.cache/qlmv"},  // XDG_CACHE_HOME ignored while the home is known
      {"/home/ann", nullptr, "/home/ann/.cache/qlmv"},
      {nullptr, "/var/cache/ann", "/var/cache/ann"},  // the file lies directly in it
      {"", "/var/cache/ann", "/var/cache/ann"},
      {"", "", "AppData/Local/qlmv"},
      {nullptr, nullptr, "AppData/Local/qlmv"},
  };
  for (const auto& c : cases) {
    testsupport::ScopedEnv home("HOME", c.home);
    testsupport::ScopedEnv xdg("XDG_CACHE_HOME", c.xdg);
    EXPECT_EQ(util::GetUserCacheDir(), c.folder) << (c.home ? c.home : "(unset)") << " " << (c.xdg ? c.xdg : "(unset)");
  }
}

class TokenFileTest : public testsupport::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    home_ = fs::current_path() / "home";
    fs::create_directory(home_);
    homeEnv_.emplace("HOME", home_.c_str());
  }
  void TearDown() override {
    // The guard goes before the base fixture's tear-down, the reverse of the order in SetUp.
    homeEnv_.reset();
    TempDirTest::TearDown();
  }

  fs::path home_;

 private:
  std::optional<testsupport::ScopedEnv> homeEnv_;
};

TEST_F(TokenFileTest, NoFileGivesAnEmptyTokenAndCreatesNothing) {
  EXPECT_EQ(util::GetUserToken(), "");
  EXPECT_FALSE(fs::exists(home_ / ".cache"));
}

TEST_F(TokenFileTest, StoresExactlyTheTokenForTheUserOnly) {
  auto saved = util::SetUserToken("eyJhbGciOi.tok-123");
  ASSERT_TRUE(saved) << saved.error().message;

  const fs::path file = home_ / ".cache/qlmv/QLMVENV.ENV";
  EXPECT_EQ(Slurp(file), "eyJhbGciOi.tok-123");
  EXPECT_EQ(ModeOf(home_ / ".cache/qlmv"), 0700u);
  EXPECT_EQ(ModeOf(home_ / ".cache"), 0700u);
  EXPECT_EQ(ModeOf(file), 0600u);
  EXPECT_EQ(util::GetUserToken(), "eyJhbGciOi.tok-123");
}

TEST_F(TokenFileTest, TightensAndTruncatesAnExistingFile) {
  const fs::path file = home_ / ".cache/qlmv/QLMVENV.ENV";
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "an-older-and-much-longer-token";
  fs::permissions(file, fs::perms(0644));

  // Five characters replace thirty: without truncation the end of the old token would remain
  // behind the new one, and without an explicit change of mode the file would keep 0644.
  ASSERT_TRUE(util::SetUserToken("short"));
  EXPECT_EQ(Slurp(file), "short");
  EXPECT_EQ(ModeOf(file), 0600u);
}

TEST_F(TokenFileTest, UsesXdgCacheHomeWithoutAHome) {
  testsupport::ScopedEnv noHome("HOME", nullptr);
  const fs::path cache = fs::current_path() / "xdg/cache";
  testsupport::ScopedEnv xdg("XDG_CACHE_HOME", cache.c_str());

  ASSERT_TRUE(util::SetUserToken("t"));
  EXPECT_EQ(Slurp(cache / "QLMVENV.ENV"), "t");
  EXPECT_EQ(ModeOf(cache), 0700u);
  EXPECT_EQ(util::GetUserToken(), "t");
}

TEST_F(TokenFileTest, AFolderThatCannotBeMadeIsTheError) {
  // fs::remove deletes a folder only when it is empty, which holds here because nothing has been
  // stored yet. The plain file put in its place then makes creating folders below it fail.
  fs::remove(home_);
  std::ofstream(home_) << "a file where the home folder should be";
  auto saved = util::SetUserToken("t");
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message, "mkdir " + home_.string() + ": not a directory");
  EXPECT_EQ(util::GetUserToken(), "");
}

}  // namespace
