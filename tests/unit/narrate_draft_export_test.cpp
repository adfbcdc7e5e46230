/*
 * Runs narrate::ExportJianYingDraft against real files in a temporary folder and checks the saved
 * XML, the copies made for the editor and the error messages. The fixture supplies a task, one
 * narrated segment and folder variables that point into the test folder; a test then adds the
 * script, music or video it needs, exports and reads the results back. Scripts are passed and
 * drafts are saved under relative paths, so the tests rely on the test folder being the working
 * folder. A problem with the source or the output folder fails the export, while a problem with
 * the editor copies does not.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/narrate/draft_export.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Reads in binary so that byte order marks and line ends are compared as stored. A file that
// cannot be opened gives an empty string, not an error.
std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void Write(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the export reads it.
  std::ofstream(path, std::ios::binary) << content;
}

class DraftExportTest : public testsupport::TempDirTest {
 protected:
  void SetUp() override {
    // The base class goes first because the paths below are built from dir().
    TempDirTest::SetUp();
    local_ = dir() / "local";
    // Neither this folder nor the APPDATA one is created here. Which of them exists steers the
    // export to one place or the other, so a test creates the one it wants found.
    localEnv_ = std::make_unique<testsupport::ScopedEnv>("LOCALAPPDATA", local_.c_str());
    roamingEnv_ = std::make_unique<testsupport::ScopedEnv>("APPDATA", (dir() / "roaming").c_str());
    bundle_.Task.ID = 42;
    bundle_.Task.Volume = 30;
    types::NarrateSegment segment;
    // The range 1 to 3.5 s gives the 2500 ms that the subtitle checks expect. The quotes in the
    // narration are there to be escaped.
    segment.Start = 1;
    segment.End = 3.5;
    segment.Narration = "说 \"好\"";
    segment.SpeechDir = "/t/speech/a.mp3";
    segment.AudioDuration = 2;
    segments_ = {segment};
  }

  // Undoes SetUp in reverse order. Resetting a pointer that a test has already reset does nothing.
  void TearDown() override {
    roamingEnv_.reset();
    localEnv_.reset();
    TempDirTest::TearDown();
  }

  fs::path local_;
  std::unique_ptr<testsupport::ScopedEnv> localEnv_;
  std::unique_ptr<testsupport::ScopedEnv> roamingEnv_;
  types::ClipNarrate bundle_;
  std::vector<types::NarrateSegment> segments_;
  // Left at its defaults. Tests pass either its address or null, and the per-segment subtitles
  // appear in the test that passes the address without a usable script.
  types::Subtitle style_;
};

TEST_F(DraftExportTest, SavesTheDraftAndCopiesItAndTheScriptIntoTheEditor) {
  Write(dir() / "temp/subtitle/42.ass", "[Script Info]\n");
  Write(dir() / "music.mp3", "not really music");
  bundle_.Task.Bgm = (dir() / "music.mp3").string();

  auto path = narrate::ExportJianYingDraft(bundle_, segments_, &style_, "temp/subtitle/42.ass");
  ASSERT_TRUE(path) << path.error().message;
  EXPECT_EQ(fs::path(*path), dir() / "output/jianying/jianying_draft_42.xml");

  std::string xml = Read(*path);
  // The creation time differs from run to run, so the comparison stops right before its value.
  EXPECT_TRUE(xml.starts_with(R"(<Project name="解说视频_42" version="1.0" create_time=")")) << xml;
  EXPECT_NE(xml.find(R"(<Subtitle id="subtitle_file" text="42.ass" duration="2500" start="0"></Subtitle>)"),
            std::string::npos)
      << xml;
  // With a script file in the draft, the per-segment entries must be gone, or each line would be
  // listed twice.
  EXPECT_EQ(xml.find("subtitle_0"), std::string::npos);
  EXPECT_NE(xml.find(R"(<Audio id="bgm_main" name="背景音乐")"), std::string::npos);

  // No editor installed: the LOCALAPPDATA place is created for the copies.
  EXPECT_EQ(Read(local_ / "JianyingPro/draft/jianying_draft_42.xml"), xml);
  // The copy for the editor gains a UTF-8 byte order mark that the script itself did not have.
  EXPECT_EQ(Read(local_ / "JianyingPro/subtitle/42.ass"), "\xEF\xBB\xBF[Script Info]\n");
  EXPECT_EQ((fs::status(*path).permissions() & fs::perms::group_write), fs::perms::none);
}

TEST_F(DraftExportTest, AScriptWithAByteOrderMarkIsNotMarkedTwice) {
  Write(dir() / "roaming/JianyingPro/keep", "");  // the APPDATA place exists and is used
  // The literal is split because D is a hex digit: written in one piece, the last escape would run
  // on into the text.
  Write(dir() / "42.ass", "\xEF\xBB\xBF" "Dialogue");
  auto path = narrate::ExportJianYingDraft(bundle_, segments_, nullptr, "42.ass");
  ASSERT_TRUE(path) << path.error().message;
  EXPECT_EQ(Read(dir() / "roaming/JianyingPro/subtitle/42.ass"), "\xEF\xBB\xBF" "Dialogue");
  EXPECT_TRUE(fs::exists(dir() / "roaming/JianyingPro/draft/jianying_draft_42.xml"));
  // The existing APPDATA place wins over the missing LOCALAPPDATA one, which must not be created
  // as a side effect.
  EXPECT_FALSE(fs::exists(local_));
}

// A script path that leads nowhere is not an error: the export succeeds and falls back to one
// subtitle entry per segment.
TEST_F(DraftExportTest, AMissingScriptLeavesThePerSegmentSubtitles) {
  auto path = narrate::ExportJianYingDraft(bundle_, segments_, &style_, "temp/subtitle/none.ass");
  ASSERT_TRUE(path) << path.error().message;
  std::string xml = Read(*path);
  EXPECT_NE(xml.find(R"(<Subtitle id="subtitle_0" text="说 &#34;好&#34;" duration="2500" start="0"></Subtitle>)"),
            std::string::npos)
      << xml;
  EXPECT_EQ(xml.find("bgm_main"), std::string::npos);
}

TEST_F(DraftExportTest, ProbesTheSourceForItsWholeSeconds) {
  testsupport::FixtureVideo video;
  // A fractional length shows that the seconds are cut, not rounded: 2.6 must give 2, where
  // rounding would give 3.
  video.seconds = 2.6;
  video.audio = false;
  ASSERT_TRUE(testsupport::MakeVideo((dir() / "source.mp4").string(), video));
  bundle_.Task.Video = types::Material{1, 0, "", (dir() / "source.mp4").string(), 0};

  auto path = narrate::ExportJianYingDraft(bundle_, segments_, nullptr, "");
  ASSERT_TRUE(path) << path.error().message;
  EXPECT_NE(Read(*path).find(R"(<Material id="video_main" name="source.mp4" path=")" + (dir() / "source.mp4").string() +
                             R"(" duration="2" width="1920" height="1080" type="video"></Material>)"),
            std::string::npos);
}

TEST_F(DraftExportTest, AnUnreadableSourceFailsAndWritesNothing) {
  bundle_.Task.Video = types::Material{1, 0, "", (dir() / "missing.mp4").string(), 0};
  auto path = narrate::ExportJianYingDraft(bundle_, segments_, nullptr, "");
  ASSERT_FALSE(path);
  EXPECT_TRUE(path.error().message.starts_with("创建剪映草稿失败: 获取视频时长失败: ")) << path.error().message;
  // The source is probed before anything is saved, so a failure there leaves not even the output
  // folder behind.
  EXPECT_FALSE(fs::exists(dir() / "output/jianying"));
}

TEST_F(DraftExportTest, AnOutputFolderThatCannotBeMadeFailsTheSave) {
  // A regular file named output makes it impossible to create a folder of that name, for root as
  // well.
  Write(dir() / "output", "a file in the way");
  auto path = narrate::ExportJianYingDraft(bundle_, segments_, nullptr, "");
  ASSERT_FALSE(path);
  EXPECT_TRUE(path.error().message.starts_with("保存剪映草稿失败: ")) << path.error().message;
}

TEST_F(DraftExportTest, AFailedCopyIntoTheEditorStillExports) {
  Write(local_ / "JianyingPro", "a file where the editor folder should be");
  auto path = narrate::ExportJianYingDraft(bundle_, segments_, nullptr, "");
  ASSERT_TRUE(path) << path.error().message;
  EXPECT_TRUE(fs::exists(*path));
}

// Without the Windows folder variables the copies go to the user's data
// folder, never to a folder relative to the working folder.
TEST_F(DraftExportTest, WithoutWindowsFoldersTheCopiesGoToTheUserDataFolder) {
  struct Case {
    const char* name;
    std::optional<fs::path> xdgDataHome;  // none: unset
    fs::path expected;                    // relative to the test folder
  };
  const Case cases[] = {
      {"XDG_DATA_HOME", dir() / "xdg", "xdg/JianyingPro"},
      {"home folder", std::nullopt, "home/.local/share/JianyingPro"},
      {"a relative XDG_DATA_HOME is ignored", fs::path("xdg"), "home/.local/share/JianyingPro"},
  };
  // The fixture's overrides end before new ones are set, so that the variables are restored in
  // nested order when the local objects go out of scope.
  localEnv_.reset();
  roamingEnv_.reset();
  testsupport::ScopedEnv noLocal("LOCALAPPDATA", nullptr);
  testsupport::ScopedEnv noRoaming("APPDATA", nullptr);
  testsupport::ScopedEnv home("HOME", (dir() / "home").c_str());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Lives for one pass of the loop, so the next case does not inherit this value. The pointer
    // stays valid because the path belongs to the cases array.
    testsupport::ScopedEnv data("XDG_DATA_HOME", c.xdgDataHome ? c.xdgDataHome->c_str() : nullptr);

    EXPECT_EQ(fs::path(narrate::findJianYingPath()), dir() / c.expected);
    auto path = narrate::ExportJianYingDraft(bundle_, segments_, nullptr, "");
    ASSERT_TRUE(path) << path.error().message;
    EXPECT_EQ(Read(dir() / c.expected / "draft/jianying_draft_42.xml"), Read(*path));
    EXPECT_FALSE(fs::exists(dir() / "JianyingPro"));
    // The second and third cases expect the same folder. Without this removal the third would find
    // the copies of the second and could pass without making its own.
    fs::remove_all(dir() / c.expected);
  }
}

}  // namespace
