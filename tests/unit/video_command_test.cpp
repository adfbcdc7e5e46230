// The exact argument lists of the single-file tools and the merge strategies.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/ffmpeg/concat.h"
#include "common/ffmpeg/numbers.h"
#include "app/video/audio.h"
#include "app/video/blur.h"
#include "app/video/compress.h"
#include "app/video/gpu.h"
#include "app/video/keyframes.h"
#include "app/video/merge.h"

namespace {

using Args = std::vector<std::string>;

class VideoCommandTest : public ::testing::Test {};

// The later run starts at 360 seconds with pieces of 180, so two pieces precede it and its
// numbering starts at 360 / 180 = 2. The segment muxer can cut only at key frames, which is why
// one is forced every 180 seconds.
TEST_F(VideoCommandTest, CompressPiecesInOneRun) {
  // A later stretch seeks to its start and numbers its pieces on from there;
  // the GPU encoder keeps the preset every encoder knows.
  video::PieceRun later{"in.mp4", "h264_nvenc", "temp/a-%d.mp4", 360, 40.5, 180, 2};
  EXPECT_EQ(video::CompressPiecesCommand(later).Getcommand(),
            (Args{"-ss", "360", "-skip_frame:v", "noref", "-i", "in.mp4", "-t", "40.500", "-c:v", "h264_nvenc",
                  "-preset", "fast", "-b:v", "500k", "-r", "3", "-map", "0:v", "-an", "-f", "segment",
                  "-force_key_frames", "expr:gte(t,n_forced*180)", "-reset_timestamps", "1", "-segment_format", "mp4",
                  "-segment_start_number", "2", "-segment_time", "180", "-y", "temp/a-%d.mp4"}));

  // libx264 takes its faster preset; the first stretch needs no seek.
  video::PieceRun first{"in.mp4", "libx264", "temp/a-%d.mp4", 0, 2, 180, 0};
  // Only the first twelve arguments are compared, enough to show that -ss is gone and the preset
  // has changed.
  Args args = video::CompressPiecesCommand(first).Getcommand();
  EXPECT_EQ(Args(args.begin(), args.begin() + 12), (Args{"-skip_frame:v", "noref", "-i", "in.mp4", "-t", "2.000",
                                                         "-c:v", "libx264", "-preset", "superfast", "-b:v", "500k"}));
}

TEST_F(VideoCommandTest, GpuTestEncodeUsesTheGivenEncoder) {
  EXPECT_EQ(video::DetectGPUAccelerationCommand("./assets/test.mp4", "h264_qsv").Getcommand(),
            (Args{"-i", "./assets/test.mp4", "-c:v", "h264_qsv", "-preset", "fast", "-b:v", "500k", "-b:a", "128k",
                  "-r", "3", "-y", "./temp/test.mp4"}));
}

TEST_F(VideoCommandTest, ExtractVideoAudio) {
  EXPECT_EQ(video::ExtractVideoAudioCommand("in.mp4", "out.mp3").Getcommand(),
            (Args{"-i", "in.mp4", "-c:a", "libmp3lame", "-ar", "16000", "-ac", "1", "-map", "a", "-f", "mp3", "-y",
                  "out.mp3"}));
}

// The frame is split in two: one copy is cropped to the band 120 high at y = 900 and blurred, then
// laid back over the other at the same y. The question mark in "0:a?" makes the audio optional, so
// a video without sound does not fail.
TEST_F(VideoCommandTest, AddBlurArea) {
  EXPECT_EQ(video::AddBlurAreaCommand("in.mp4", "out.mp4", 900, 120, "h264_nvenc").Getcommand(),
            (Args{"-i", "in.mp4", "-c:v", "h264_nvenc", "-preset", "medium", "-c:a", "copy", "-filter_complex",
                  "[0:v]split=2[main][tmp];[tmp]crop=iw:120:0:900,boxblur=10:10[fg];[main][fg]overlay=0:900[out]",
                  "-map", "[out]", "-map", "0:a?", "-y", "out.mp4"}));
}

// FFmpeg limits the box radius to half the plane's smaller side, and in 4:2:0 video the chroma
// planes have half the height. The radius is therefore a quarter of the band height, rounded down
// and capped at 10: 40 gives 10, 39 gives 9, 21 gives 5 and 3 gives 0.
TEST(BandBoxBlur, KeepsRadiusTenWhereTheBandTakesItAndShrinksItBelow) {
  struct Case {
    int64_t height;
    const char* expected;
  } cases[] = {{120, "boxblur=10:10"}, {40, "boxblur=10:10"}, {39, "boxblur=9:10"}, {38, "boxblur=9:10"},
               {36, "boxblur=9:10"},   {21, "boxblur=5:10"},  {4, "boxblur=1:10"},  {3, "boxblur=0:10"}};
  for (const Case& c : cases) EXPECT_EQ(ffmpeg::BandBoxBlur(c.height), c.expected) << c.height;
}

// The small and large values guard against exponent notation: 0.00001 must not become 1e-05, nor
// 1e6 stay in that form.
TEST(ShortestDecimal, WritesPlainShortestDigits) {
  struct Case {
    double value;
    const char* expected;
  } cases[] = {{12.5, "12.5"}, {3, "3"}, {1.2345, "1.2345"}, {0.00001, "0.00001"}, {1e6, "1000000"}, {0, "0"}};
  for (const Case& c : cases) EXPECT_EQ(ffmpeg::ShortestDecimal(c.value), c.expected) << c.value;
}

// The position is written with two decimals, so 3.14159 becomes 3.14.
TEST_F(VideoCommandTest, ExtractFrame) {
  EXPECT_EQ(video::ExtractFrameCommand("in.mp4", "f/frame_1.jpg", 3.14159).Getcommand(),
            (Args{"-ss", "3.14", "-i", "in.mp4", "-q:v", "2", "-vframes", "1", "-y", "f/frame_1.jpg"}));
}

// The limit is the duration less one frame and a further 0.01 seconds: 10 s at 25 fps gives 10 -
// 0.04 - 0.01 = 9.95. A rate of 0 cannot be divided by, hence the fallback, and 0.02 s would give
// -0.03, which is raised to 0.
TEST(KeyFramePositionLimit, StaysBelowTheLastFrame) {
  EXPECT_NEAR(video::KeyFramePositionLimit(10, 25), 10 - 0.04 - 0.01, 1e-9);
  EXPECT_NEAR(video::KeyFramePositionLimit(2, 0), 2 - 0.04 - 0.01, 1e-9);  // unknown rate: 25 fps
  EXPECT_EQ(video::KeyFramePositionLimit(0.02, 25), 0);
}

TEST_F(VideoCommandTest, AudioTool) {
  EXPECT_EQ(video::ExtractAudioCommand("in.mp4", "out.wav", 1.5, 2).Getcommand(),
            (Args{"-ss", "1.5", "-i", "in.mp4", "-t", "2.000", "-c:a", "pcm_s16le", "-ar", "22050", "-ac", "1",
                  "-map", "a", "-y", "out.wav"}));
  // The n in the concat filter must equal the number of inputs, here 3; v=0 and a=1 make it join
  // sound only.
  EXPECT_EQ(video::MergeAudioCommand({"a.wav", "b.wav", "c.wav"}, "out.wav").Getcommand(),
            (Args{"-i", "a.wav", "-i", "b.wav", "-i", "c.wav", "-c:a", "pcm_s16le", "-ar", "22050", "-ac", "1",
                  "-filter_complex", "concat=n=3:v=0:a=1[a]", "-map", "[a]", "-y", "out.wav"}));
}

// Both commands copy the video and differ only in the audio, which the second converts to stereo
// AAC. By default the concat demuxer refuses absolute paths in its list; "-safe 0" admits them.
TEST_F(VideoCommandTest, MergeByConcatAndByAudioReEncode) {
  EXPECT_EQ(video::ConcatCommand("list.txt", "out.mp4").Getcommand(),
            (Args{"-f", "concat", "-safe", "0", "-i", "list.txt", "-c:v", "copy", "-c:a", "copy", "-y", "out.mp4"}));
  EXPECT_EQ(video::AudioReEncodeCommand("list.txt", "out.mp4").Getcommand(),
            (Args{"-f", "concat", "-safe", "0", "-i", "list.txt", "-c:v", "copy", "-c:a", "aac", "-ar", "44100", "-ac",
                  "2", "-b:a", "128k", "-y", "out.mp4"}));
}

// The tolerance includes its edge: a difference of 1 in 100 passes, while 1.1 does not.
TEST(MergedDurationMatches, AllowsOnePercent) {
  EXPECT_TRUE(video::MergedDurationMatches(99.5, 100));
  EXPECT_TRUE(video::MergedDurationMatches(101, 100));
  EXPECT_FALSE(video::MergedDurationMatches(98.9, 100));
  EXPECT_FALSE(video::MergedDurationMatches(95, 100));
}

// Nothing can be escaped inside single quotes, so the quote is closed, an escaped apostrophe is
// written and the quote is opened again.
TEST(ConcatList, EscapesApostrophes) {
  EXPECT_EQ(ffmpeg::ConcatList({"/v/a.mp4", "/v/Tom's clip.mp4"}),
            "file '/v/a.mp4'\nfile '/v/Tom'\\''s clip.mp4'\n");
}

// The concat filter needs frames of equal size, so each input is scaled to fit inside the target
// and padded evenly around. Its pads must come input by input, video before audio:
// [v0][0:a][v1][1:a].
TEST_F(VideoCommandTest, MergeByReEncodeWithAudio) {
  EXPECT_EQ(video::ReEncodeCommand({{"a.mp4", true, 0}, {"b.mp4", true, 0}}, 1920, 1080, "h264_nvenc", "out.mp4").Getcommand(),
            (Args{"-i", "a.mp4", "-i", "b.mp4", "-c:v", "h264_nvenc", "-preset", "medium", "-c:a", "aac", "-ar",
                  "44100", "-ac", "2", "-b:a", "128k", "-r", "30", "-crf", "18", "-filter_complex",
                  "[0:v]scale=w=1920:h=1080:force_original_aspect_ratio=decrease,pad=1920:1080:(ow-iw)/2:(oh-ih)/2[v0];"
                  "[1:v]scale=w=1920:h=1080:force_original_aspect_ratio=decrease,pad=1920:1080:(ow-iw)/2:(oh-ih)/2[v1];"
                  "[v0][0:a][v1][1:a]concat=n=2:v=1:a=1[outv][outa]",
                  "-map", "[outv]", "-map", "[outa]", "-y", "out.mp4"}));
}

// With no sound in any input, the audio options and the [outa] output disappear, and the lengths 2
// and 3 go unused.
TEST_F(VideoCommandTest, MergeByReEncodeWithoutAnyAudio) {
  EXPECT_EQ(video::ReEncodeCommand({{"a.mp4", false, 2}, {"b.mp4", false, 3}}, 320, 240, "h264_nvenc", "out.mp4").Getcommand(),
            (Args{"-i", "a.mp4", "-i", "b.mp4", "-c:v", "h264_nvenc", "-preset", "medium", "-r", "30", "-crf", "18",
                  "-filter_complex",
                  "[0:v]scale=w=320:h=240:force_original_aspect_ratio=decrease,pad=320:240:(ow-iw)/2:(oh-ih)/2[v0];"
                  "[1:v]scale=w=320:h=240:force_original_aspect_ratio=decrease,pad=320:240:(ow-iw)/2:(oh-ih)/2[v1];"
                  "[v0][v1]concat=n=2:v=1:a=0[outv]",
                  "-map", "[outv]", "-y", "out.mp4"}));
}

// With a=1, concat needs an audio pad for each input, so the silent one gets generated silence.
// anullsrc never ends by itself; atrim cuts it to the input's 2.5 seconds.
TEST_F(VideoCommandTest, MergeByReEncodeGivesSilentInputsSilenceOfTheirLength) {
  auto args = video::ReEncodeCommand({{"a.mp4", false, 2.5}, {"b.mp4", true, 0}}, 320, 240, "h264_nvenc", "out.mp4").Getcommand();
  auto graph = std::find(args.begin(), args.end(), "-filter_complex");
  ASSERT_NE(graph, args.end());
  EXPECT_EQ(*(graph + 1),
            "[0:v]scale=w=320:h=240:force_original_aspect_ratio=decrease,pad=320:240:(ow-iw)/2:(oh-ih)/2[v0];"
            "[1:v]scale=w=320:h=240:force_original_aspect_ratio=decrease,pad=320:240:(ow-iw)/2:(oh-ih)/2[v1];"
            "anullsrc=channel_layout=stereo:sample_rate=44100,atrim=duration=2.5[s0];"
            "[v0][s0][v1][1:a]concat=n=2:v=1:a=1[outv][outa]");
}

}  // namespace
