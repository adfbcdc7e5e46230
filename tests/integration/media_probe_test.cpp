// The probes against real files made by FFmpeg.

#include <gtest/gtest.h>

#include "app/duration/probe.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"
#include "common/util/files.h"

namespace {

// Each test makes a small file with known properties in its temporary folder, runs several
// duration probes on it and compares the answers with what went in. The same file goes through
// more than one probe because they treat a missing stream or length differently. Results that must
// succeed are asserted before they are dereferenced, so a failed probe ends the test with its own
// message.
class ProbeTest : public testsupport::TempDirTest {};

TEST_F(ProbeTest, DescribesAVideoWithAudio) {
  ASSERT_TRUE(testsupport::MakeVideo("v.mp4", {.width = 320, .height = 240, .rate = 25, .seconds = 2,
                                               .sampleRate = 22050, .channels = 2}));
  auto seconds = duration::GetVideoDuration("v.mp4");
  ASSERT_TRUE(seconds) << seconds.error().message;
  // The length is approximate because AAC is coded in blocks of 1024 samples: 2 s at 22050 Hz is
  // 44100 samples, which needs 44 blocks, about 2.04 s.
  EXPECT_NEAR(*seconds, 2.0, 0.1);

  auto info = duration::GetVideoInfo("v.mp4");
  ASSERT_TRUE(info) << info.error().message;
  EXPECT_EQ(info->W, 320);
  EXPECT_EQ(info->H, 240);
  EXPECT_NEAR(info->D, 2.0, 0.1);

  EXPECT_TRUE(duration::HasAudioStream("v.mp4"));

  auto media = duration::GetVideoMediaInfo("v.mp4");
  ASSERT_TRUE(media) << media.error().message;
  EXPECT_EQ(media->Width, 320);
  EXPECT_EQ(media->Height, 240);
  EXPECT_DOUBLE_EQ(media->FrameRate, 25);
  EXPECT_EQ(media->VideoCodec, "h264");
  EXPECT_EQ(media->PixelFormat, "yuv420p");
  EXPECT_EQ(media->AudioCodec, "aac");
  EXPECT_EQ(media->AudioSampleRate, 22050);
  EXPECT_EQ(media->AudioChannels, 2);
  // The fixture call sets no bitrate, so only its presence is checked.
  EXPECT_GT(media->AudioBitrate, 0);
}

TEST_F(ProbeTest, AVideoWithoutAudioHasNoAudioFields) {
  ASSERT_TRUE(testsupport::MakeVideo("silent.mp4", {.audio = false}));
  EXPECT_FALSE(duration::HasAudioStream("silent.mp4"));
  auto media = duration::GetVideoMediaInfo("silent.mp4");
  ASSERT_TRUE(media) << media.error().message;
  // Missing sound is not an error here: the call succeeds and leaves the audio fields empty or
  // zero.
  EXPECT_EQ(media->AudioCodec, "");
  EXPECT_EQ(media->AudioChannels, 0);
}

TEST_F(ProbeTest, AnAudioFileHasADurationButNoVideo) {
  ASSERT_TRUE(testsupport::MakeAudio("a.wav", 1.5));
  auto seconds = duration::GetVideoDuration("a.wav");
  ASSERT_TRUE(seconds) << seconds.error().message;
  EXPECT_NEAR(*seconds, 1.5, 0.05);
  EXPECT_TRUE(duration::HasAudioStream("a.wav"));
  EXPECT_EQ(duration::GetVideoInfo("a.wav").error().message, "视频中没有找到视频流");
  EXPECT_EQ(duration::GetVideoMediaInfo("a.wav").error().message, "视频中没有找到视频流");
}

TEST_F(ProbeTest, AStreamWithoutContainerDuration) {
  ASSERT_TRUE(testsupport::MakeRawStream("raw.h264", 1));
  // A bare H.264 stream carries no overall length, and the three probes answer that in three ways:
  // this one fails, the media info succeeds with a duration of 0, and the plain duration probe
  // passes on the parse error for "N/A".
  EXPECT_EQ(duration::GetVideoInfo("raw.h264").error().message, "获取视频时长失败，请检查原视频是否正常");
  auto media = duration::GetVideoMediaInfo("raw.h264");
  ASSERT_TRUE(media) << media.error().message;
  EXPECT_EQ(media->Duration, 0);
  EXPECT_EQ(media->Width, 160);
  EXPECT_EQ(duration::GetVideoDuration("raw.h264").error().message, "parsing \"N/A\": invalid syntax");
}

TEST_F(ProbeTest, MissingAndNonMediaFilesFailWithTheToolStatus) {
  ASSERT_TRUE(util::WriteFile("notes.mp4", std::string_view("not a video")));
  for (const char* path : {"missing.mp4", "notes.mp4"}) {
    // A plain bool leaves no room for an error, so a file that can't be read looks the same as one
    // without sound.
    EXPECT_FALSE(duration::HasAudioStream(path)) << path;
    EXPECT_EQ(duration::GetVideoDuration(path).error().message, "exit status 1") << path;
    EXPECT_EQ(duration::GetVideoInfo(path).error().message, "exit status 1") << path;
    EXPECT_EQ(duration::GetVideoMediaInfo(path).error().message, "获取视频信息失败: exit status 1") << path;
  }
}

}  // namespace
