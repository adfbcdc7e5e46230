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

namespace {

namespace fs = std::filesystem;

// Cuts, lengthens and voices clips from a generated 3-second source of 320×240 and judges each
// step by probing the file it wrote. The steps build on each other: a clip has to be cut before it
// can be extended or given speech. Names are relative and reused between tests, so each test needs
// the fixture's own directory.
class RendererTest : public testsupport::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    ASSERT_TRUE(testsupport::MakeVideo("source.mp4", {.width = 320, .height = 240, .seconds = 3}));
  }

  // Fills in just the range and the files. Speech and blur keep the defaults of ClipRequest unless
  // a test sets them.
  clip::ClipRequest Cut(double start, double end, const std::string& output) {
    clip::ClipRequest request;
    request.Source = "source.mp4";
    request.Output = output;
    request.Start = start;
    request.End = end;
    return request;
  }

  // A failed probe is recorded with its path and gives -1, which no expected length comes near.
  static double Seconds(const std::string& path) {
    auto seconds = duration::GetVideoDuration(path);
    EXPECT_TRUE(seconds) << path << ": " << seconds.error().message;
    return seconds.value_or(-1);
  }
};

TEST_F(RendererTest, ClipCutsTheRangeWithItsSound) {
  ASSERT_TRUE(clip::ClipVideoClips({}, Cut(0.5, 2, "clip.mp4"), clip::FinalCut("libx264")));
  auto info = duration::GetVideoMediaInfo("clip.mp4");
  ASSERT_TRUE(info) << info.error().message;
  // From 0.5 s to 2 s makes 1.5 s; the tolerance of 0.1 s is three frames at 30 per second.
  EXPECT_NEAR(info->Duration, 1.5, 0.1);
  EXPECT_DOUBLE_EQ(info->FrameRate, 30);
  EXPECT_EQ(info->AudioCodec, "aac");
  EXPECT_EQ(info->AudioSampleRate, 22050);
  EXPECT_EQ(info->AudioChannels, 1);
}

TEST_F(RendererTest, ClipForSpeechDropsTheSoundAndBlursAThinBand) {
  clip::ClipRequest request = Cut(0, 1, "clip.mp4");
  // No such file is made in this test: naming a speech file is enough to drop the source's sound,
  // and the cut does not read it.
  request.Speech = "speech.wav";
  request.Blur = 1;
  // The band covers rows 200 to 223 of 240, so it stays inside the picture.
  request.BlurTop = 200;
  request.BlurHeight = 24;  // 10 % of the frame: too thin for radius 10
  base::Status cut = clip::ClipVideoClips({}, request, clip::FinalCut("libx264"));
  ASSERT_TRUE(cut) << cut.error().message;
  EXPECT_FALSE(duration::HasAudioStream("clip.mp4"));
  EXPECT_NEAR(Seconds("clip.mp4"), 1.0, 0.1);
}

TEST_F(RendererTest, ClipWithABandKeepsTheSourceSound) {
  clip::ClipRequest request = Cut(0, 1, "clip.mp4");
  // Speech is not set here, so blurring alone must not cost the clip its sound.
  request.Blur = 1;
  request.BlurTop = 100;
  request.BlurHeight = 60;
  ASSERT_TRUE(clip::ClipVideoClips({}, request, clip::FinalCut("libx264")));
  EXPECT_TRUE(duration::HasAudioStream("clip.mp4"));
  EXPECT_EQ(duration::GetVideoMediaInfo("clip.mp4")->Width, 320);
}

TEST_F(RendererTest, ClipOfAMissingSourceReturnsTheRunError) {
  clip::ClipRequest request = Cut(0, 1, "clip.mp4");
  request.Source = "missing.mp4";
  // The cut passes on the bare error of the run, while extending puts its own text in front of it.
  EXPECT_EQ(clip::ClipVideoClips({}, request, clip::FinalCut("libx264")).error().message, "exit status 1");
}

TEST_F(RendererTest, ExtendFreezesTheLastFrame) {
  ASSERT_TRUE(clip::ClipVideoClips({}, Cut(0, 1, "clip.mp4"), clip::FinalCut("libx264")));
  ASSERT_TRUE(clip::ExtendVideoLastFrame({}, "clip.mp4", "longer.mp4", clip::FinalCut("libx264"), 1.5));
  auto info = duration::GetVideoMediaInfo("longer.mp4");
  ASSERT_TRUE(info) << info.error().message;
  // One second of clip and 1.5 s of frozen picture make 2.5 s.
  EXPECT_NEAR(info->Duration, 2.5, 0.15);
  EXPECT_EQ(clip::ExtendVideoLastFrame({}, "missing.mp4", "x.mp4", clip::FinalCut("libx264"), 1).error().message,
            "定格延长视频失败: exit status 1");
}

TEST_F(RendererTest, SpeechUnderAClipEndsWithTheShorter) {
  clip::ClipRequest request = Cut(0, 2, "clip.mp4");
  // Cutting for speech makes clip.mp4 silent, so the sound found in voiced.mp4 has to come from
  // speech.wav.
  request.Speech = "speech.wav";
  ASSERT_TRUE(clip::ClipVideoClips({}, request, clip::FinalCut("libx264")));
  ASSERT_TRUE(testsupport::MakeAudio("speech.wav", 1));
  ASSERT_TRUE(clip::MergeVideoAndAudio({}, "clip.mp4", "speech.wav", "voiced.mp4", 80));
  EXPECT_TRUE(duration::HasAudioStream("voiced.mp4"));
  // Two seconds of picture over one second of speech end after one second.
  EXPECT_NEAR(Seconds("voiced.mp4"), 1.0, 0.15);

  // Without speech the clip keeps what sound it has: here none.
  ASSERT_TRUE(clip::MergeVideoAndAudio({}, "clip.mp4", std::nullopt, "same.mp4", 100));
  EXPECT_FALSE(duration::HasAudioStream("same.mp4"));
  EXPECT_NEAR(Seconds("same.mp4"), 2.0, 0.15);
}

}  // namespace
