// The workbench tools against real FFmpeg: blur, key frames, the audio tool,
// upload compression and GPU detection.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/core/core.h"
#include "app/duration/probe.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"
#include "common/util/files.h"
#include "app/video/compress.h"
#include "app/video/gpu.h"
#include "app/video/keyframes.h"

namespace {

namespace fs = std::filesystem;

// The tests drive the workbench operations through a core object, or the video functions directly,
// and then probe the files that come out. Most start from one short source video made on demand,
// and check lengths, names, folders and error texts, including which files remain after a success
// or a failure. Relative names such as temp/test.mp4 are resolved in the test's temporary folder.
// GPU detection is tested with small scripts placed first on the search path in place of the
// vendor tools.
class MediaToolsTest : public testsupport::TempDirTest {
 protected:
  // A 2 s 320x240 video with sound, as an absolute path.
  std::string Video() {
    std::string path = (dir() / "source.mp4").string();
    // Made once per test: a loop that asks for the video again gets the same file without another
    // encode.
    if (!util::CheckFileExists(path)) {
      EXPECT_TRUE(testsupport::MakeVideo(path, {.width = 320, .height = 240}));
    }
    return path;
  }

  core::Core core_;
};

TEST_F(MediaToolsTest, BlurSubtitleWritesBesideTheSourceWithItsExtension) {
  std::string source = Video();
  auto result = core_.BlurSubtitle(source, 180, 48);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ((*result)["status"], 2);
  std::string output = (*result)["path"];
  EXPECT_EQ(fs::path(output).parent_path(), dir());
  EXPECT_EQ(fs::path(output).extension(), ".mp4");
  auto info = duration::GetVideoMediaInfo(output);
  ASSERT_TRUE(info) << info.error().message;
  EXPECT_EQ(info->Width, 320);
  EXPECT_EQ(info->AudioCodec, "aac");  // copied
}

// A band of 10 % of the frame height is too thin for radius 10 on the
// chroma planes; the blur still succeeds with a smaller radius.
TEST_F(MediaToolsTest, BlurSubtitleTakesAThinBand) {
  // A box blur radius may be at most half the plane's smaller side. With chroma at half height,
  // radius 10 needs 20 chroma rows, a band of 40. A height of 24 leaves 12 rows and allows 6, and
  // 39 falls just short of the limit.
  for (int64_t height : {24, 39}) {
    auto result = core_.BlurSubtitle(Video(), 200, height);
    ASSERT_TRUE(result) << height << ": " << result.error().message;
    EXPECT_TRUE(util::CheckFileExists((*result)["path"].get<std::string>()));
  }
}

TEST_F(MediaToolsTest, MissingVideosAreRefusedBeforeAnyRun) {
  // The texts hold no exit status, unlike those for unreadable files in the next test, which shows
  // that the path is checked first.
  EXPECT_EQ(core_.BlurSubtitle("missing.mp4", 10, 10).error().message, "视频文件不存在");
  EXPECT_EQ(core_.GenerateKeyFrame(1, "missing.mp4").error().message, "视频文件不存在");
  EXPECT_EQ(core_.ExtractAudio("missing.mp4", 0, 1).error().message, "视频文件不存在");
}

TEST_F(MediaToolsTest, FilesThatAreNotVideosFailWithTheToolStatus) {
  ASSERT_TRUE(util::WriteFile("notes.mp4", std::string_view("not a video")));
  ASSERT_TRUE(testsupport::MakeAudio("sound.wav", 1));
  EXPECT_EQ(core_.BlurSubtitle("notes.mp4", 10, 40).error().message, "执行错误:exit status 1");
  EXPECT_EQ(core_.GenerateKeyFrame(3, "notes.mp4").error().message, "exit status 1");
  // A valid media file fails too when it has no video stream to take pictures from.
  EXPECT_EQ(core_.GenerateKeyFrame(3, "sound.wav").error().message, "exit status 1");
  EXPECT_EQ(core_.ExtractAudio("notes.mp4", 0, 1).error().message, "提取音频失败: exit status 1");
}

TEST_F(MediaToolsTest, KeyFramesAreGeneratedListedAndReplaced) {
  std::string source = Video();
  // A task without key frames gives an empty list, not an error.
  auto empty = core_.GetKeyFrameList(7);
  ASSERT_TRUE(empty) << empty.error().message;
  EXPECT_TRUE(empty->empty());

  // The second round must replace the first one's pictures: the list still holds 3 entries, not 6,
  // and stays in number order.
  for (int round = 0; round < 2; ++round) {
    auto made = core_.GenerateKeyFrame(7, source);
    ASSERT_TRUE(made) << made.error().message;
    auto frames = core_.GetKeyFrameList(7);
    ASSERT_TRUE(frames) << frames.error().message;
    ASSERT_EQ(frames->size(), 3u);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(fs::path((*frames)[i]).filename(), "frame_" + std::to_string(i + 1) + ".jpg");
      EXPECT_GT(fs::file_size((*frames)[i]), 0u);
    }
  }
}

TEST_F(MediaToolsTest, KeyFramesOfAVeryShortVideoStayInsideThePicture) {
  std::string source = (dir() / "short.mp4").string();
  // Three pictures at 10 fps start at 0, 0.1 and 0.2 s. A position close to the 0.3 s end could
  // lie after the last of them and yield no picture, so the positions have to keep clear of the
  // end.
  ASSERT_TRUE(testsupport::MakeVideo(source, {.rate = 10, .seconds = 0.3, .audio = false}));
  for (int round = 0; round < 5; ++round) {
    auto made = core_.GenerateKeyFrame(8, source);
    ASSERT_TRUE(made) << made.error().message;
    EXPECT_EQ(core_.GetKeyFrameList(8)->size(), 3u);
  }
}

TEST_F(MediaToolsTest, AFramePositionAfterTheLastFrameIsAFailure) {
  std::string source = Video();  // 25 fps: the last frame starts at 1.96 s
  EXPECT_TRUE(video::extractFrame(source, "early.jpg", 1.5));
  // 1.99 is still within the 2 s length but after the start of the last frame, so comparing a
  // position with the duration is not enough to know that a picture exists.
  auto late = video::extractFrame(source, "late.jpg", 1.99);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().message, "提取关键帧失败: 1.99秒处没有画面");
}

TEST_F(MediaToolsTest, ExtractAndMergeAudio) {
  std::string source = Video();
  // The last argument is a length, not an end time: starting at 0.5 with 1 gives a piece of 1.0 s,
  // where an end time would give 0.5 s.
  auto first = core_.ExtractAudio(source, 0.5, 1);
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(fs::path(*first).parent_path(), dir() / "temp" / "audio");
  auto info = duration::GetVideoDuration(*first);
  ASSERT_TRUE(info) << info.error().message;
  EXPECT_NEAR(*info, 1.0, 0.05);

  std::string second = (dir() / "tone.wav").string();
  ASSERT_TRUE(testsupport::MakeAudio(second, 0.5));
  auto merged = core_.MergeAudio({*first, second});
  ASSERT_TRUE(merged) << merged.error().message;
  auto length = duration::GetVideoDuration(*merged);
  ASSERT_TRUE(length) << length.error().message;
  EXPECT_NEAR(*length, 1.5, 0.05);
  // After a successful merge the path of an extracted piece is no longer usable.
  EXPECT_FALSE(util::CheckFileExists(*first));  // extracted pieces are consumed
  EXPECT_TRUE(util::CheckFileExists(second)) << "a file outside the temporary folder is the user's own";
}

TEST_F(MediaToolsTest, PiecesCutInTheSameSecondKeepTheirOwnFilesAndJoinInOrder) {
  std::string source = Video();
  auto first = core_.ExtractAudio(source, 0, 0.5);
  auto second = core_.ExtractAudio(source, 0.5, 1);
  ASSERT_TRUE(first) << first.error().message;
  ASSERT_TRUE(second) << second.error().message;
  // Both calls can fall within one second, so a name built from the time in seconds alone would
  // let the second piece overwrite the first.
  EXPECT_NE(*first, *second);
  auto shorter = duration::GetVideoDuration(*first);
  auto longer = duration::GetVideoDuration(*second);
  ASSERT_TRUE(shorter && longer);
  EXPECT_NEAR(*shorter, 0.5, 0.05);
  EXPECT_NEAR(*longer, 1.0, 0.05);

  auto merged = core_.MergeAudio({*first, *second});
  ASSERT_TRUE(merged) << merged.error().message;
  auto length = duration::GetVideoDuration(*merged);
  ASSERT_TRUE(length) << length.error().message;
  EXPECT_NEAR(*length, 1.5, 0.05);
}

TEST_F(MediaToolsTest, MergeAudioWithAMissingInputDeletesNothing) {
  ASSERT_TRUE(testsupport::MakeAudio("a.wav", 0.5));
  auto merged = core_.MergeAudio({"a.wav", "gone.wav"});
  ASSERT_FALSE(merged);
  // The message names the missing input, not the first in the list.
  EXPECT_EQ(merged.error().message, "gone.wav音频文件不存在");
  EXPECT_TRUE(util::CheckFileExists("a.wav"));
}

TEST_F(MediaToolsTest, MergeAudioOfANonAudioFileFailsAndKeepsItsInputs) {
  ASSERT_TRUE(util::WriteFile("notes.wav", std::string_view("not audio")));
  auto merged = core_.MergeAudio({"notes.wav"});
  ASSERT_FALSE(merged);
  // Only the start is compared, so the test does not depend on the exact exit status.
  EXPECT_TRUE(merged.error().message.starts_with("合并音频失败: exit status ")) << merged.error().message;
  EXPECT_TRUE(util::CheckFileExists("notes.wav"));
}

TEST_F(MediaToolsTest, CompressionAndSoundTrackForUpload) {
  std::string source = Video();
  base::Status compressed = video::CompressPieces({source, "libx264", "small-%d.mp4", 0.5, 1, 180, 0}, {}, [](double) {});
  ASSERT_TRUE(compressed) << compressed.error().message;
  // Numbering of the pieces starts at 0 in place of %d.
  auto info = duration::GetVideoMediaInfo("small-0.mp4");
  ASSERT_TRUE(info) << info.error().message;
  // The 25 fps source is reduced to 3 fps and, as the next check shows, loses its sound; the sound
  // track is extracted on its own below.
  EXPECT_DOUBLE_EQ(info->FrameRate, 3);
  EXPECT_EQ(info->AudioCodec, "");
  // The tolerance of 0.7 is about two frames at 3 fps.
  EXPECT_NEAR(info->Duration, 1.0, 0.7);  // whole frames of a third of a second, some skipped

  ASSERT_TRUE(video::ExtractVideoAudio(source, "sound.mp3"));
  EXPECT_TRUE(duration::HasAudioStream("sound.mp3"));

  base::Status failed = video::CompressPieces({"missing.mp4", "libx264", "x-%d.mp4", 0, 1, 180, 0}, {}, [](double) {});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "压缩失败：exit status 1");
  EXPECT_EQ(video::ExtractVideoAudio("missing.mp4", "x.mp3").error().message, "提取音频失败: exit status 1");
}

// Stand-ins for the GPU vendor tools, which this machine does not have.
class GpuDetectionTest : public testsupport::TempDirTest {
 protected:
  void Tool(const std::string& name, int exitStatus) {
    fs::create_directories(dir() / "bin");
    fs::path path = dir() / "bin" / name;
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // before it is made executable and run.
    std::ofstream(path) << "#!/bin/sh\nexit " << exitStatus << "\n";
    fs::permissions(path, fs::perms::owner_all);
  }
  // The scripts' folder comes first so that they hide real tools of the same name. The system
  // folders stay reachable, so a test that expects no tool needs a machine without them.
  std::string SearchPath() const { return (dir() / "bin").string() + ":/usr/bin:/bin"; }
};

TEST_F(GpuDetectionTest, TheFirstToolThatSucceedsDecides) {
  // A tool that exists but fails is passed over, and the later one that would also succeed is not
  // chosen: the order is NVIDIA, AMD, Intel.
  Tool("nvidia-smi", 1);
  Tool("amd-smi", 0);
  Tool("intel_gpu_top", 0);
  // The variable must have a name: an unnamed temporary would end with this statement, before
  // detection runs.
  testsupport::ScopedEnv path("PATH", SearchPath().c_str());
  EXPECT_EQ(video::GetGpuAcceleration(), "h264_amf");
}

TEST_F(GpuDetectionTest, NoToolMeansNoEncoderAndNoTestEncode) {
  testsupport::ScopedEnv path("PATH", SearchPath().c_str());
  EXPECT_EQ(video::GetGpuAcceleration(), "");
  EXPECT_EQ(core::Core().DetectGPUAcceleration(), "");
  // A successful test encode leaves this file, as the last test shows, so its absence supports
  // that none ran.
  EXPECT_FALSE(util::CheckFileExists("temp/test.mp4"));
}

TEST_F(GpuDetectionTest, AToolWithoutTheSampleVideoMeansNoEncoder) {
  Tool("nvidia-smi", 0);
  testsupport::ScopedEnv path("PATH", SearchPath().c_str());
  // The vendor tool alone is enough for this function, while the core call below also needs a test
  // encode of the sample, which is not there.
  EXPECT_EQ(video::GetGpuAcceleration(), "h264_nvenc");
  EXPECT_EQ(core::Core().DetectGPUAcceleration(), "");
}

TEST_F(GpuDetectionTest, AFailingTestEncodeMeansNoEncoder) {
  Tool("nvidia-smi", 0);
  fs::create_directories("assets");
  ASSERT_TRUE(testsupport::MakeVideo("assets/test.mp4", {}));
  testsupport::ScopedEnv path("PATH", SearchPath().c_str());
  // This machine has no NVIDIA encoder, so the test encode fails.
  EXPECT_EQ(core::Core().DetectGPUAcceleration(), "");
  EXPECT_FALSE(video::DetectGPUAcceleration("assets/test.mp4", "h264_nvenc"));
  // The same sample encodes with libx264, so the failure above comes from the encoder and not from
  // the sample or its path.
  EXPECT_TRUE(video::DetectGPUAcceleration("assets/test.mp4", "libx264"));
  EXPECT_TRUE(util::CheckFileExists("temp/test.mp4"));
}

}  // namespace
