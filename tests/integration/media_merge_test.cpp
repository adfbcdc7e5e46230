// Joining videos with real FFmpeg: which strategy is chosen, its events, the
// fall-through when a cheap strategy's result fails validation, and the full
// re-encode with and without sound.

#include <gtest/gtest.h>

#include <filesystem>
#include <utility>

#include "app/core/core.h"
#include "app/duration/probe.h"
#include "app/shell/context.h"
#include "support/media_fixtures.h"
#include "support/recording_shell.h"
#include "support/temp_dir.h"
#include "common/util/files.h"
#include "app/video/compare.h"
#include "app/video/merge.h"

namespace {

namespace fs = std::filesystem;
using Events = std::vector<std::pair<int, std::string>>;

// Joins generated files and reads from the recorded events which strategy ran, then probes the
// result. Files that match in everything are copied, files that differ just in audio get new
// audio, and the rest are fully re-encoded, which is also the way out when a cheaper result fails
// validation. Status 0 opens a merge, 2 names a strategy or a change of it, 3 reports success and
// -1 the error that ended it.
class MergeTest : public testsupport::TempDirTest {
 protected:
  // Returns the path even when making the file failed; the failure is recorded and the test goes
  // on.
  std::string Make(const std::string& name, const testsupport::FixtureVideo& video) {
    std::string path = (dir() / name).string();
    EXPECT_TRUE(testsupport::MakeVideo(path, video));
    return path;
  }

  // The events of several merges in one test pile up in events_, so a test that merges more than
  // once looks at the last entry.
  base::Status Merge(const std::vector<std::string>& paths) {
    return video::MergeVideos(paths, output_, "libx264", [this](int status, const std::string& message) {
      events_.emplace_back(status, message);
    });
  }

  std::string output_ = "merged.mp4";
  Events events_;
};

TEST_F(MergeTest, MatchingFilesAreJoinedByStreamCopy) {
  std::string a = Make("a.mp4", {});
  std::string b = Make("Tom's clip.mp4", {});  // the apostrophe must survive the list
  ASSERT_TRUE(Merge({a, b}));
  EXPECT_EQ(events_, (Events{{0, "开始合并 2 个视频文件"},
                             {2, "检测到所有视频参数一致，使用快速合并方式"},
                             {3, "合并视频成功！"}}));
  auto seconds = duration::GetVideoDuration(output_);
  ASSERT_TRUE(seconds) << seconds.error().message;
  // Two files of 2 s each give 4 s.
  EXPECT_NEAR(*seconds, 4.0, 0.15);
  EXPECT_TRUE(video::ValidateMergedVideo(output_, {a, b}));
}

TEST_F(MergeTest, FilesThatDifferOnlyInAudioGetTheirAudioReEncoded) {
  std::string a = Make("a.mp4", {.sampleRate = 44100});
  std::string b = Make("b.mp4", {.sampleRate = 22050});
  auto compared = video::CompareVideosInfo({a, b});
  ASSERT_TRUE(compared) << compared.error().message;
  // The two flags exclude each other here: a difference in audio alone must not count as a full
  // match, or the streams would be copied as they are.
  EXPECT_TRUE(compared->OnlyAudioDiff);
  EXPECT_FALSE(compared->AllMatch);

  ASSERT_TRUE(Merge({a, b}));
  EXPECT_EQ(events_, (Events{{0, "开始合并 2 个视频文件"},
                             {2, "检测到仅音频参数不一致，使用音频重编码方式合并"},
                             {3, "合并视频成功！"}}));
  auto info = duration::GetVideoMediaInfo(output_);
  ASSERT_TRUE(info) << info.error().message;
  // The first file sets the audio format: its 44100 Hz is kept and the second file's 22050 Hz is
  // converted.
  EXPECT_EQ(info->AudioSampleRate, 44100);
  EXPECT_EQ(info->AudioChannels, 2);
}

TEST_F(MergeTest, DifferentSizesAreScaledIntoTheFirstFrame) {
  std::string a = Make("a.mp4", {.width = 320, .height = 240});
  std::string b = Make("b.mp4", {.width = 160, .height = 90});
  ASSERT_TRUE(Merge({a, b}));
  EXPECT_EQ(events_, (Events{{0, "开始合并 2 个视频文件"},
                             {2, "检测到视频不一致，使用完整重编码方式合并"},
                             {3, "合并完成！使用完整重编码方式"}}));
  auto info = duration::GetVideoMediaInfo(output_);
  ASSERT_TRUE(info) << info.error().message;
  // The second picture is 16:9 and the first 4:3. Doubling 160×90 gives 320×180, so the result
  // reaches the height of 240 only if the first file decides the frame.
  EXPECT_EQ(info->Width, 320);
  EXPECT_EQ(info->Height, 240);
  EXPECT_DOUBLE_EQ(info->FrameRate, 30);
  EXPECT_NEAR(info->Duration, 4.0, 0.15);
}

TEST_F(MergeTest, FilesWithoutSoundAreJoinedPictureOnly) {
  std::string a = Make("a.mp4", {.audio = false});
  std::string b = Make("b.mp4", {.audio = false});
  auto compared = video::CompareVideosInfo({a, b});
  ASSERT_TRUE(compared);
  // Files without sound set neither flag even though they are alike, and that is why the full
  // re-encode runs below.
  EXPECT_FALSE(compared->AllMatch || compared->OnlyAudioDiff);
  ASSERT_TRUE(Merge({a, b}));
  EXPECT_EQ(events_.back(), (std::pair<int, std::string>{3, "合并完成！使用完整重编码方式"}));
  EXPECT_FALSE(duration::HasAudioStream(output_));
  EXPECT_NEAR(*duration::GetVideoDuration(output_), 4.0, 0.15);
}

// The silent first file contributes silence of its own length, so the second
// file's tone starts under the second file's picture.
TEST_F(MergeTest, ASilentFileKeepsTheOthersSoundAligned) {
  std::string a = Make("a.mp4", {.audio = false});
  std::string b = Make("b.mp4", {});
  ASSERT_TRUE(Merge({a, b}));
  EXPECT_EQ(events_.back().first, 3);
  auto info = duration::GetVideoMediaInfo(output_);
  ASSERT_TRUE(info) << info.error().message;
  EXPECT_EQ(info->AudioCodec, "aac");
  EXPECT_NEAR(info->Duration, 4.0, 0.15);

  // The window runs from 0.2 s to 1.7 s, inside the 2 s of the silent file. The next one runs from
  // 2.3 s to 3.7 s, inside the second file. Both keep 0.3 s away from the join, so a small shift
  // does not disturb the measurement.
  auto silent = testsupport::MaxVolume(output_, 0.2, 1.5);
  ASSERT_TRUE(silent) << silent.error().message;
  EXPECT_LT(*silent, -60);
  auto tone = testsupport::MaxVolume(output_, 2.3, 1.4);
  ASSERT_TRUE(tone) << tone.error().message;
  EXPECT_GT(*tone, -30);
}

// An input whose container reports no duration cannot be checked, so the
// stream copy's result is refused, deleted, and the full re-encode runs.
TEST_F(MergeTest, AFastMergeThatFailsValidationFallsThroughToTheFullReEncode) {
  // The good file comes first, because the full re-encode takes its frame from the first input.
  // Its parameters match the Matroska file's, so the stream copy is tried before anything else.
  std::string a = Make("a.mp4", {.seconds = 1});
  std::string b = (dir() / "b.mkv").string();
  ASSERT_TRUE(testsupport::MakeLiveMatroska(b, 1));
  base::Status merged = Merge({a, b});
  ASSERT_TRUE(merged) << merged.error().message;
  // Status 2 appears three times: for the strategy chosen, for giving it up and for the one that
  // replaced it. A failed cheap strategy is not reported as -1, since the merge is still going on.
  EXPECT_EQ(events_, (Events{{0, "开始合并 2 个视频文件"},
                             {2, "检测到所有视频参数一致，使用快速合并方式"},
                             {2, "快速合并失败，进行重新编码合并"},
                             {2, "检测到视频不一致，使用完整重编码方式合并"},
                             {3, "合并完成！使用完整重编码方式"}}));
  EXPECT_TRUE(duration::HasAudioStream(output_));
  EXPECT_NEAR(*duration::GetVideoDuration(output_), 2.0, 0.15);
}

// When the first file has no duration even the full re-encode cannot size
// its frame: the last strategy's error ends the merge, with event -1.
TEST_F(MergeTest, TheFullReEncodesFailureEndsTheMerge) {
  std::string a = (dir() / "a.mkv").string();
  std::string b = (dir() / "b.mkv").string();
  ASSERT_TRUE(testsupport::MakeLiveMatroska(a, 1));
  ASSERT_TRUE(testsupport::MakeLiveMatroska(b, 1));
  base::Status merged = Merge({a, b});
  ASSERT_FALSE(merged);
  // The outer part names the step that failed, the frame size, and the inner part its cause, the
  // missing duration.
  const std::string expected = "获取视频分辨率失败: 获取视频时长失败，请检查原视频是否正常";
  EXPECT_EQ(merged.error().message, expected);
  EXPECT_EQ(events_.back(), (std::pair<int, std::string>{-1, expected}));
  EXPECT_FALSE(util::CheckFileExists(output_));  // the refused fast merge is gone
}

TEST_F(MergeTest, ValidationRefusesAResultOfTheWrongLength) {
  std::string a = Make("a.mp4", {});
  std::string b = Make("b.mp4", {});
  // The 2-second input is offered as the result of joining two such files, where about 4 s are
  // due. The expected text stops after "4." because the decimals depend on the files. Checked
  // against itself alone, the same file passes.
  auto valid = video::ValidateMergedVideo(a, {a, b});
  ASSERT_FALSE(valid);
  EXPECT_TRUE(valid.error().message.starts_with("合并后视频时長不符: 上步预计=4.")) << valid.error().message;
  EXPECT_TRUE(video::ValidateMergedVideo(a, {a}));
  EXPECT_TRUE(video::ValidateMergedVideo("missing.mp4", {a}).error().message.starts_with("无法读取合并后的视频: "));
}

TEST_F(MergeTest, BadInputsEndWithTheirErrorTexts) {
  std::string a = Make("a.mp4", {});
  ASSERT_TRUE(testsupport::MakeAudio("sound.wav", 1));

  // A single input is refused before the merge starts, so not even the opening event is sent.
  EXPECT_EQ(Merge({a}).error().message, "至少需要2个视频文件才能合并");
  EXPECT_TRUE(events_.empty());

  // The caller gets the whole chain of causes, while the event below carries just its first part.
  EXPECT_EQ(Merge({a, "sound.wav"}).error().message, "检测视频信息失败: 获取视频信息失败: 视频中没有找到视频流");
  EXPECT_EQ(events_.back(), (std::pair<int, std::string>{-1, "检测视频信息失败"}));

  EXPECT_EQ(video::CompareVideosInfo({a}).error().message, "至少需要2个视频文件");
  EXPECT_EQ(video::CompareVideosInfo({a, "missing.mp4"}).error().message,
            "获取视频信息失败: 获取视频信息失败: exit status 1");
}

TEST_F(MergeTest, CoreMergeWritesIntoTempAndTellsThePage) {
  testsupport::RecordingShell window;
  shell::Context context(window);
  core::Core core;
  core.Start(&context);
  // This refusal sends no event either; otherwise the first "mergeVideo" event checked below would
  // not be the opening one.
  EXPECT_EQ(core.MergeVideos({"only.mp4"}).error().message, "至少需要2个视频文件才能合并");
  std::string a = Make("a.mp4", {});
  std::string b = Make("b.mp4", {});
  auto merged = core.MergeVideos({a, b});
  ASSERT_TRUE(merged) << merged.error().message;
  // The caller names no output: the merge picks a file in "temp" below the working directory and
  // returns its path.
  EXPECT_EQ(fs::path(*merged).parent_path(), dir() / "temp");
  EXPECT_TRUE(fs::path(*merged).filename().string().starts_with("merged_"));
  EXPECT_TRUE(util::CheckFileExists(*merged));

  // Waits for the three events of a stream copy, with status 0, 2 and 3, before reading them, so
  // the last one is there to be compared.
  ASSERT_TRUE(window.WaitFor("mergeVideo", 3));
  auto events = window.EventsNamed("mergeVideo");
  EXPECT_EQ(events.front(), (nlohmann::json{{"status", 0}, {"msg", "开始合并 2 个视频文件"}}));
  EXPECT_EQ(events.back(), (nlohmann::json{{"status", 3}, {"msg", "合并视频成功！"}}));
}

}  // namespace
