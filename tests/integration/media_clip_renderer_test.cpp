// The clip renderer against real FFmpeg: each operation's file, its duration
// and streams, the list file's clean-up, and a stop in the middle of a run.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>

#include "app/clip/renderer.h"
#include "app/duration/probe.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"
#include "common/util/files.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kScript = R"([Script Info]
ScriptType: v4.00+
PlayResX: 320
PlayResY: 240

[V4+ Styles]
Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding
Style: Default,Sans,20,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,1,0,2,10,10,10,1

[Events]
Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text
Dialogue: 0,0:00:00.00,0:00:01.00,Default,,0,0,0,,Hello
)";

class RendererTest : public testsupport::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    ASSERT_TRUE(testsupport::MakeVideo("source.mp4", {.width = 320, .height = 240, .seconds = 3}));
  }

  clip::ClipRequest Cut(double start, double end, const std::string& output) {
    clip::ClipRequest request;
    request.Source = "source.mp4";
    request.Output = output;
    request.Start = start;
    request.End = end;
    return request;
  }

  // A subtitle script in a folder whose name has every character that the
  // filter graph's two levels of quoting treat specially.
  std::string Script() {
    fs::create_directories("temp/it's sub=titles, [1];x");
    std::string path = (dir() / "temp/it's sub=titles, [1];x/12.ass").string();
    EXPECT_TRUE(util::WriteFile(path, std::string_view(kScript)));
    return path;
  }

  static double Seconds(const std::string& path) {
    auto seconds = duration::GetVideoDuration(path);
    EXPECT_TRUE(seconds) << path << ": " << seconds.error().message;
    return seconds.value_or(-1);
  }
};

TEST_F(RendererTest, ClipCutsTheRangeWithItsSound) {
  ASSERT_TRUE(clip::ClipVideoClips({}, Cut(0.5, 2, "clip.mp4"), clip::FinalCut("")));
  auto info = duration::GetVideoMediaInfo("clip.mp4");
  ASSERT_TRUE(info) << info.error().message;
  EXPECT_NEAR(info->Duration, 1.5, 0.1);
  EXPECT_DOUBLE_EQ(info->FrameRate, 30);
  EXPECT_EQ(info->AudioCodec, "aac");
  EXPECT_EQ(info->AudioSampleRate, 22050);
  EXPECT_EQ(info->AudioChannels, 1);
}

TEST_F(RendererTest, ClipForSpeechDropsTheSoundAndBlursAThinBand) {
  clip::ClipRequest request = Cut(0, 1, "clip.mp4");
  request.Speech = "speech.wav";
  request.Blur = 1;
  request.BlurTop = 200;
  request.BlurHeight = 24;  // 10 % of the frame: too thin for radius 10
  base::Status cut = clip::ClipVideoClips({}, request, clip::FinalCut(""));
  ASSERT_TRUE(cut) << cut.error().message;
  EXPECT_FALSE(duration::HasAudioStream("clip.mp4"));
  EXPECT_NEAR(Seconds("clip.mp4"), 1.0, 0.1);
}

TEST_F(RendererTest, ClipWithABandKeepsTheSourceSound) {
  clip::ClipRequest request = Cut(0, 1, "clip.mp4");
  request.Blur = 1;
  request.BlurTop = 100;
  request.BlurHeight = 60;
  ASSERT_TRUE(clip::ClipVideoClips({}, request, clip::FinalCut("")));
  EXPECT_TRUE(duration::HasAudioStream("clip.mp4"));
  EXPECT_EQ(duration::GetVideoMediaInfo("clip.mp4")->Width, 320);
}

TEST_F(RendererTest, ClipOfAMissingSourceReturnsTheRunError) {
  clip::ClipRequest request = Cut(0, 1, "clip.mp4");
  request.Source = "missing.mp4";
  EXPECT_EQ(clip::ClipVideoClips({}, request, clip::FinalCut("")).error().message, "exit status 1");
}

TEST_F(RendererTest, ExtendFreezesTheLastFrame) {
  ASSERT_TRUE(clip::ClipVideoClips({}, Cut(0, 1, "clip.mp4"), clip::FinalCut("")));
  ASSERT_TRUE(clip::ExtendVideoLastFrame({}, "clip.mp4", "longer.mp4", clip::FinalCut(""), 1.5));
  auto info = duration::GetVideoMediaInfo("longer.mp4");
  ASSERT_TRUE(info) << info.error().message;
  EXPECT_NEAR(info->Duration, 2.5, 0.15);
  EXPECT_EQ(clip::ExtendVideoLastFrame({}, "missing.mp4", "x.mp4", clip::FinalCut(""), 1).error().message,
            "定格延长视频失败: exit status 1");
}

TEST_F(RendererTest, SpeechUnderAClipEndsWithTheShorter) {
  clip::ClipRequest request = Cut(0, 2, "clip.mp4");
  request.Speech = "speech.wav";
  ASSERT_TRUE(clip::ClipVideoClips({}, request, clip::FinalCut("")));
  ASSERT_TRUE(testsupport::MakeAudio("speech.wav", 1));
  ASSERT_TRUE(clip::MergeVideoAndAudio({}, "clip.mp4", "speech.wav", "voiced.mp4", 80));
  EXPECT_TRUE(duration::HasAudioStream("voiced.mp4"));
  EXPECT_NEAR(Seconds("voiced.mp4"), 1.0, 0.15);

  // Without speech the clip keeps what sound it has: here none.
  ASSERT_TRUE(clip::MergeVideoAndAudio({}, "clip.mp4", std::nullopt, "same.mp4", 100));
  EXPECT_FALSE(duration::HasAudioStream("same.mp4"));
  EXPECT_NEAR(Seconds("same.mp4"), 2.0, 0.15);
}

TEST_F(RendererTest, ProcessMixesLoopingMusicAndBurnsSubtitles) {
  ASSERT_TRUE(testsupport::MakeAudio("music.mp3", 0.5, 44100));
  base::Status processed = clip::ProcessVideo({}, "source.mp4", "final.mp4", "music.mp3", 30, Script());
  ASSERT_TRUE(processed) << processed.error().message;
  EXPECT_TRUE(duration::HasAudioStream("final.mp4"));
  EXPECT_NEAR(Seconds("final.mp4"), 3.0, 0.15);
}

TEST_F(RendererTest, JoinMixesAndBurnsThenDeletesItsList) {
  ASSERT_TRUE(clip::ClipVideoClips({}, Cut(0, 1, "a.mp4"), clip::FinalCut("")));
  ASSERT_TRUE(clip::ClipVideoClips({}, Cut(1, 2.5, "b.mp4"), clip::FinalCut("")));
  ASSERT_TRUE(testsupport::MakeAudio("music.mp3", 0.5, 44100));
  base::Status joined =
      clip::MergeAndProcessVideosSimple({}, {"a.mp4", "b.mp4"}, "final.mp4", "music.mp3", 30, Script());
  ASSERT_TRUE(joined) << joined.error().message;
  auto info = duration::GetVideoMediaInfo("final.mp4");
  ASSERT_TRUE(info) << info.error().message;
  EXPECT_NEAR(info->Duration, 2.5, 0.15);
  EXPECT_EQ(info->AudioSampleRate, 22050);
  EXPECT_TRUE(fs::is_empty("temp/video"));
}

TEST_F(RendererTest, JoinOfClipsWithoutSoundFailsAndStillDeletesItsList) {
  clip::ClipRequest request = Cut(0, 1, "a.mp4");
  request.Speech = "speech.wav";
  ASSERT_TRUE(clip::ClipVideoClips({}, request, clip::FinalCut("")));
  base::Status joined = clip::MergeAndProcessVideosSimple({}, {"a.mp4", "a.mp4"}, "final.mp4", std::nullopt, 0, "");
  ASSERT_FALSE(joined);
  EXPECT_TRUE(joined.error().message.starts_with("视频处理失败: exit status ")) << joined.error().message;
  EXPECT_TRUE(fs::is_empty("temp/video"));
}

TEST_F(RendererTest, JoinOfOneVideoIsAProcessAndWritesNoList) {
  EXPECT_EQ(clip::MergeAndProcessVideosSimple({}, {}, "final.mp4", std::nullopt, 0, "").error().message,
            "没有视频文件");
  ASSERT_TRUE(clip::MergeAndProcessVideosSimple({}, {"source.mp4"}, "final.mp4", std::nullopt, 0, ""));
  EXPECT_NEAR(Seconds("final.mp4"), 3.0, 0.15);
  EXPECT_FALSE(fs::exists("temp/video"));
}

TEST_F(RendererTest, AStopKillsTheRunningToolAndDeletesTheList) {
  ASSERT_TRUE(testsupport::MakeVideo("long.mp4", {.width = 320, .height = 240, .seconds = 60}));
  std::stop_source stop;
  auto run = std::async(std::launch::async, [&] {
    return clip::MergeAndProcessVideosSimple(stop.get_token(), {"long.mp4", "long.mp4"}, "final.mp4", std::nullopt,
                                             0, "");
  });
  ASSERT_EQ(run.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout) << "the run ended by itself";
  stop.request_stop();
  ASSERT_EQ(run.wait_for(std::chrono::seconds(5)), std::future_status::ready);  // generous bound
  base::Status status = run.get();
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message, "视频处理失败: context canceled");
  EXPECT_TRUE(fs::is_empty("temp/video"));
}

}  // namespace
