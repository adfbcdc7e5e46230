// Rendering the narrated video straight from the source against real FFmpeg:
// the segments' order and exact lengths across several parts, their sound,
// the removal of the parts on every way out, and a stop in the middle.

#include <gtest/gtest.h>

#include <charconv>
#include <chrono>
#include <filesystem>
#include <future>
#include <regex>

#include "app/clip/source_render.h"
#include "app/duration/probe.h"
#include "common/ffmpeg/runner.h"
#include "common/ffmpeg/tools.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"
#include "common/util/files.h"

namespace {

namespace fs = std::filesystem;

const clip::CutEncoding kEncoding = clip::FinalCut("libx264");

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


class SourceRenderTest : public testsupport::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    ASSERT_TRUE(testsupport::MakeVideo("source.mp4", {.rate = 30, .seconds = 2}));
  }

  static clip::SourceSegment Segment(double start, int64_t frames, const std::string& source = "source.mp4") {
    clip::SourceSegment segment;
    segment.range.Source = source;
    segment.range.Start = start;
    segment.range.End = start + static_cast<double>(frames) / 30;
    segment.frames = frames;
    return segment;
  }

  static std::string Run(const std::vector<std::string>& args) {
    std::string output;
    base::Status run = ffmpeg::RunProcess(ffmpeg::ToolPath(args[0]), {args.begin() + 1, args.end()},
                                          ffmpeg::Capture::kCombined, {}, output);
    EXPECT_TRUE(run) << run.error().message << "\n" << output;
    return output;
  }

  static int64_t VideoFrames(const std::string& path) {
    std::string count = Run({"ffprobe", "-v", "error", "-count_packets", "-select_streams", "v:0", "-show_entries",
                             "stream=nb_read_packets", "-of", "csv=p=0", path});
    int64_t frames = -1;
    std::from_chars(count.data(), count.data() + count.size(), frames);
    return frames;
  }

  // PSNR in dB between picture `frame` of `video` and the picture at
  // `seconds` of `reference`; 100 when they are the same.
  static double Psnr(const std::string& video, int frame, double seconds, const std::string& reference = "source.mp4") {
    std::string log = Run({"ffmpeg", "-nostdin", "-i", video, "-ss", std::to_string(seconds), "-i", reference,
                           "-filter_complex",
                           "[0:v]select=eq(n\\," + std::to_string(frame) +
                               "),setpts=PTS-STARTPTS[a];[1:v]trim=end_frame=1,setpts=PTS-STARTPTS[b];[a][b]psnr",
                           "-f", "null", "-"});
    std::smatch match;
    if (!std::regex_search(log, match, std::regex("average:([0-9.]+|inf)"))) return -1;
    return match[1] == "inf" ? 100 : std::stod(match[1]);
  }

  // A subtitle script in a folder whose name has every character that the
  // filter graph's two levels of quoting treat specially.
  std::string Script() {
    fs::create_directories("temp/it's sub=titles, [1];x");
    std::string path = (dir() / "temp/it's sub=titles, [1];x/12.ass").string();
    EXPECT_TRUE(util::WriteFile(path, std::string_view(kScript)));
    return path;
  }

  static bool TempVideoFolderIsEmpty() { return !fs::exists("temp/video") || fs::is_empty("temp/video"); }
};

TEST_F(SourceRenderTest, SegmentsShowTheirOwnRangesInOrderAcrossParts) {
  ASSERT_TRUE(testsupport::MakeAudio("speech.wav", 0.5));
  std::vector<clip::SourceSegment> segments;
  int64_t total = 0;
  for (size_t i = 0; i < clip::kSegmentsPerRun + 2; ++i) {
    // Later segments go back in the source, so a wrong seek shows.
    segments.push_back(Segment(1.6 - 0.15 * static_cast<double>(i), 4 + static_cast<int64_t>(i % 3)));
    if (i % 2 == 1) {
      segments.back().sound = clip::SegmentSound::kFile;
      segments.back().soundFile = "speech.wav";
    }
    total += segments.back().frames;
  }
  segments.back().range.BlurTop = 80;
  segments.back().range.BlurHeight = 20;
  segments.back().range.Blur = 1;
  segments.back().frames += 15;  // half a second longer than its range: held
  total += 15;

  ASSERT_TRUE(clip::RenderFromSource({}, segments, "final.mp4", std::nullopt, 0, "", kEncoding));
  EXPECT_EQ(VideoFrames("final.mp4"), total);
  EXPECT_NEAR(duration::GetVideoDuration("final.mp4").value_or(0), static_cast<double>(total) / 30, 0.1);
  EXPECT_TRUE(duration::HasAudioStream("final.mp4"));
  EXPECT_TRUE(TempVideoFolderIsEmpty()) << "the parts and their list are removed";

  // The first picture of the first part and of the second part, each against
  // its own source picture and against a wrong one.
  int second = 0;
  for (size_t i = 0; i < clip::kSegmentsPerRun; ++i) second += static_cast<int>(segments[i].frames);
  const double secondStart = segments[clip::kSegmentsPerRun].range.Start;
  EXPECT_GT(Psnr("final.mp4", 0, 1.6), 30);
  EXPECT_LT(Psnr("final.mp4", 0, 0.5), 20);
  EXPECT_GT(Psnr("final.mp4", second, secondStart), 30);
  EXPECT_LT(Psnr("final.mp4", second, 1.6), 20);
}

// The band is blurred more cheaply when the picture is known to have rows
// above and below it; the pictures must look the same (the overlay's trip
// through a picture with an alpha plane may move a chroma value by one).
TEST_F(SourceRenderTest, TheStackedBandLooksLikeTheBandLaidOver) {
  clip::SourceSegment segment = Segment(0.5, 15);
  segment.range.Blur = 1;
  segment.range.BlurTop = 81;
  segment.range.BlurHeight = 21;
  ASSERT_TRUE(clip::RenderFromSource({}, {segment}, "over.mp4", std::nullopt, 0, "", kEncoding));
  segment.knownHeight = 120;
  ASSERT_TRUE(clip::RenderFromSource({}, {segment}, "stacked.mp4", std::nullopt, 0, "", kEncoding));
  EXPECT_GT(Psnr("over.mp4", 7, 7.0 / 30, "stacked.mp4"), 45);
  EXPECT_LT(Psnr("stacked.mp4", 7, 0.5 + 7.0 / 30), 35) << "the band is blurred at all";
}

TEST_F(SourceRenderTest, MusicIsMixedUnderTheSoundAndASilentSourceGivesSilence) {
  ASSERT_TRUE(testsupport::MakeVideo("silent.mp4", {.rate = 30, .seconds = 2, .audio = false}));
  ASSERT_TRUE(testsupport::MakeAudio("music.wav", 0.3));
  std::vector<clip::SourceSegment> segments{Segment(0, 30, "silent.mp4")};
  segments[0].sound = clip::SegmentSound::kSilence;

  ASSERT_TRUE(clip::RenderFromSource({}, segments, "quiet.mp4", std::nullopt, 0, "", kEncoding));
  EXPECT_LT(testsupport::MaxVolume("quiet.mp4", 0, 1).value_or(0), -80);

  ASSERT_TRUE(clip::RenderFromSource({}, segments, "music.mp4", "music.wav", 100, "", kEncoding));
  EXPECT_GT(testsupport::MaxVolume("music.mp4", 0.5, 0.4).value_or(-100), -40) << "the music loops";
  EXPECT_NEAR(duration::GetVideoDuration("music.mp4").value_or(0), 1.0, 0.1);
}

TEST_F(SourceRenderTest, SubtitlesBurnFromAFolderWhoseNameTheGraphQuotes) {
  base::Status rendered = clip::RenderFromSource({}, {Segment(0, 30)}, "titled.mp4", std::nullopt, 0, Script(), kEncoding);
  ASSERT_TRUE(rendered) << rendered.error().message;
  EXPECT_EQ(VideoFrames("titled.mp4"), 30);
}

TEST_F(SourceRenderTest, AFailedRunReportsItAndRemovesThePartsSoFar) {
  std::vector<clip::SourceSegment> segments(clip::kSegmentsPerRun, Segment(0, 3));
  segments.push_back(Segment(0, 3, "missing.mp4"));
  base::Status status = clip::RenderFromSource({}, segments, "final.mp4", std::nullopt, 0, "", kEncoding);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message, "视频处理失败: exit status 1");
  EXPECT_TRUE(TempVideoFolderIsEmpty());
  EXPECT_FALSE(fs::exists("final.mp4"));

  EXPECT_EQ(clip::RenderFromSource({}, {}, "final.mp4", std::nullopt, 0, "", kEncoding).error().message, "没有视频文件");
}

TEST_F(SourceRenderTest, AStopKillsTheRunningToolAndRemovesTheParts) {
  ASSERT_TRUE(testsupport::MakeVideo("long.mp4", {.width = 320, .height = 240, .seconds = 60}));
  std::vector<clip::SourceSegment> segments{Segment(0, 1800, "long.mp4")};
  std::stop_source stop;
  auto run = std::async(std::launch::async, [&] {
    return clip::RenderFromSource(stop.get_token(), segments, "final.mp4", std::nullopt, 0, "", kEncoding);
  });
  ASSERT_EQ(run.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout) << "the run ended by itself";
  stop.request_stop();
  ASSERT_EQ(run.wait_for(std::chrono::seconds(5)), std::future_status::ready);  // generous bound
  base::Status status = run.get();
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message, "视频处理失败: context canceled");
  EXPECT_TRUE(TempVideoFolderIsEmpty());
}

}  // namespace
