// Analysing real material files made by FFmpeg: length, picture, sound,
// shot boundaries, loudness and dialogue lines.

#include <gtest/gtest.h>

#include <stop_token>

#include "common/ffmpeg/runner.h"
#include "service/analysis/analysis.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"
#include "common/util/files.h"

namespace {

namespace analysis = localservice::analysis;

// Runs the ffmpeg program with both of its outputs captured, so that a failure shows the tool's
// own words. A failed ASSERT leaves only this function; the calling test goes on and fails at a
// later check.
void Ffmpeg(std::vector<std::string> args) {
  // Placed in front as options for the whole run: print errors only, never wait for keyboard
  // input, and overwrite an existing file without asking.
  args.insert(args.begin(), {"-v", "error", "-nostdin", "-y"});
  std::string output;
  base::Status status = ffmpeg::RunProcess("ffmpeg", args, ffmpeg::Capture::kCombined, std::stop_token(), output);
  ASSERT_TRUE(status) << status.error().message << ": " << output;
}

// Six seconds: red, blue, then the test pattern, two seconds each; a tone
// that is silent from 2 s to 4 s.
void MakeThreeShots(const std::string& path) {
  // Inputs 0 to 2 are the pictures, which concat joins into [v]. Input 3 is the tone, whose volume
  // is set to 0 only while t is between 2 and 4, giving [a]. The picture therefore changes at 2 s
  // and 4 s, the same moments at which the sound stops and returns.
  Ffmpeg({"-f", "lavfi", "-i", "color=red:size=160x120:rate=25:duration=2", "-f", "lavfi", "-i",
          "color=blue:size=160x120:rate=25:duration=2", "-f", "lavfi", "-i",
          "testsrc=size=160x120:rate=25:duration=2", "-f", "lavfi", "-i", "sine=frequency=440:duration=6",
          "-filter_complex", "[0][1][2]concat=n=3:v=1:a=0[v];[3]volume=enable='between(t,2,4)':volume=0[a]",
          "-map", "[v]", "-map", "[a]", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a",
          "aac", path});
}

// Two cues, from 0.5 s to 1.8 s and from 4 s to 5.5 s; SRT writes the fraction after a comma.
constexpr const char* kSrt = "1\n00:00:00,500 --> 00:00:01,800\n你好\n\n2\n00:00:04,000 --> 00:00:05,500\n再见\n";

// The tests use bare file names, which land in the temporary folder that dir() returns.
class AnalysisTest : public testsupport::TempDirTest {};

TEST_F(AnalysisTest, FindsShotsLoudnessAndSidecarLines) {
  MakeThreeShots("film.mp4");
  ASSERT_TRUE(util::WriteFile("film.srt", std::string_view(kSrt)));
  auto result = analysis::Analyse("film.mp4", std::stop_token());
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_NEAR(result->duration, 6, 0.1);
  EXPECT_EQ(result->width, 160);
  EXPECT_EQ(result->height, 120);
  EXPECT_TRUE(result->hasAudio);
  ASSERT_EQ(result->cuts.size(), 2u);
  // At 25 frames a second one frame lasts 0.04 s, so a cut may be found at most one frame away.
  EXPECT_NEAR(result->cuts[0], 2, 0.05);
  EXPECT_NEAR(result->cuts[1], 4, 0.05);
  ASSERT_GE(result->loudness.size(), 6u);
  EXPECT_GT(result->loudness[0], -30);  // the tone
  // Loudness is read as one value per second: index 3 stands for the stretch from 3 s to 4 s,
  // inside the silence, and index 4 for the first second after it.
  EXPECT_LT(result->loudness[3], -80);  // the silent stretch
  EXPECT_GT(result->loudness[4], -30);
  ASSERT_EQ(result->lines.size(), 2u);
  EXPECT_EQ(result->lines[1].text, "再见");
  EXPECT_NEAR(result->lines[1].start, 4, 1e-9);
  EXPECT_EQ(result->subtitleSource, "film.srt");
  EXPECT_TRUE(result->warnings.empty());
}

TEST_F(AnalysisTest, ReadsAnEmbeddedSubtitleStreamWhenNoFileLiesBeside) {
  MakeThreeShots("plain.mp4");
  ASSERT_TRUE(util::WriteFile("lines.srt", std::string_view(kSrt)));
  // Sound and picture are copied as they are, while the subtitles are converted to mov_text, the
  // text format MP4 can carry. The name lines.srt does not match the video's, so it cannot be
  // taken for a sidecar file and the lines must come from the stream.
  Ffmpeg({"-i", "plain.mp4", "-i", "lines.srt", "-map", "0", "-map", "1", "-c", "copy", "-c:s", "mov_text",
          "with subs.mp4"});
  auto result = analysis::Analyse("with subs.mp4", std::stop_token());
  ASSERT_TRUE(result) << result.error().message;
  ASSERT_EQ(result->lines.size(), 2u);
  EXPECT_EQ(result->lines[0].text, "你好");
  EXPECT_NEAR(result->lines[0].end, 1.8, 1e-3);
  EXPECT_EQ(result->subtitleSource, "embedded");
}

TEST_F(AnalysisTest, AGbkSidecarIsReadAndAnUnreadableOneIsAWarning) {
  ASSERT_TRUE(testsupport::MakeVideo("a.mp4", {.seconds = 2}));
  // "你好" in GBK.
  ASSERT_TRUE(util::WriteFile("a.srt", std::string_view("1\n00:00:00,000 --> 00:00:01,000\n\xC4\xE3\xBA\xC3\n")));
  auto gbk = analysis::Analyse("a.mp4", std::stop_token());
  ASSERT_TRUE(gbk) << gbk.error().message;
  ASSERT_EQ(gbk->lines.size(), 1u);
  EXPECT_EQ(gbk->lines[0].text, "你好");

  // Replaces the sidecar of the same video. A subtitle file without cues must not fail the
  // analysis: the result comes back with no lines and one warning that names the file.
  ASSERT_TRUE(util::WriteFile("a.srt", std::string_view("no cues in here")));
  auto empty = analysis::Analyse("a.mp4", std::stop_token());
  ASSERT_TRUE(empty) << empty.error().message;
  EXPECT_TRUE(empty->lines.empty());
  ASSERT_EQ(empty->warnings.size(), 1u);
  EXPECT_EQ(empty->warnings[0], "字幕文件 a.srt 中没有可读的台词");
}

TEST_F(AnalysisTest, AVideoWithoutSoundHasNoLoudness) {
  // Missing sound is not an error; it leaves hasAudio false and the loudness list empty.
  ASSERT_TRUE(testsupport::MakeVideo("mute.mp4", {.seconds = 2, .audio = false}));
  auto result = analysis::Analyse("mute.mp4", std::stop_token());
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_FALSE(result->hasAudio);
  EXPECT_TRUE(result->loudness.empty());
  EXPECT_TRUE(result->cuts.empty());
}

TEST_F(AnalysisTest, BadFilesGetClearErrors) {
  ASSERT_TRUE(util::WriteFile("notes.mp4", std::string_view("this is not a video")));
  ASSERT_TRUE(testsupport::MakeAudio("tone.wav", 1));
  // A copy cut off halfway: the index at the end of the file is missing.
  ASSERT_TRUE(testsupport::MakeVideo("whole.mp4", {.seconds = 2}));
  std::string whole = util::ReadFile("whole.mp4").value();
  ASSERT_TRUE(util::WriteFile("half.mp4", std::string_view(whole).substr(0, whole.size() / 2)));
  struct Bad {
    std::string path;
    std::string error;
  };
  // Only the start of each message is compared, because the tool's reason may follow. The WAV file
  // can be read but has no picture, so it gets a message of its own and not the one for unreadable
  // files.
  for (const Bad& bad : {Bad{"missing.mp4", "素材文件不存在: missing.mp4"},
                         Bad{"", "素材文件不存在: "},
                         Bad{"notes.mp4", "无法读取素材文件: "},
                         Bad{"half.mp4", "无法读取素材文件: "},
                         Bad{"tone.wav", "素材中没有视频画面"}}) {
    auto result = analysis::Analyse(bad.path, std::stop_token());
    ASSERT_FALSE(result) << bad.path;
    EXPECT_TRUE(result.error().message.starts_with(bad.error)) << result.error().message;
  }
  // The tool's own reason follows, so that the user can tell a damaged file.
  EXPECT_EQ(analysis::Analyse("notes.mp4", std::stop_token()).error().message,
            "无法读取素材文件: Invalid data found when processing input");
  EXPECT_NE(analysis::Analyse("half.mp4", std::stop_token()).error().message.find("Invalid data"),
            std::string::npos);
}

TEST_F(AnalysisTest, AStopEndsTheAnalysis) {
  ASSERT_TRUE(testsupport::MakeVideo("a.mp4", {.seconds = 2}));
  std::stop_source stop;
  // Stopped before the analysis starts, so the outcome does not depend on timing. A stop gives an
  // error and not a half-filled result.
  stop.request_stop();
  auto result = analysis::Analyse("a.mp4", stop.get_token());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "context canceled");
}

TEST_F(AnalysisTest, PrefersTheSidecarWithTheExactName) {
  ASSERT_TRUE(testsupport::MakeVideo("film.mkv", {.seconds = 1}));
  ASSERT_TRUE(util::WriteFile("film.zh.ass", std::string_view("")));
  // With no exact match, a name with a language part between stem and extension is accepted.
  EXPECT_EQ(analysis::FindSidecarSubtitle("film.mkv"), "film.zh.ass");
  ASSERT_TRUE(util::WriteFile("film.VTT", std::string_view("")));
  // film.VTT now wins over film.zh.ass, since only the extension follows the stem. Its capitals do
  // not matter, and the name is returned as it is written on disk.
  EXPECT_EQ(analysis::FindSidecarSubtitle("film.mkv"), "film.VTT");
  // The result takes the form of the argument: a full path gives a full path, a bare name a bare
  // name.
  EXPECT_EQ(analysis::FindSidecarSubtitle((dir() / "film.mkv").string()), (dir() / "film.VTT").string());
  // Subtitles of another film in the same folder are not picked up; an empty string means that
  // none was found.
  EXPECT_EQ(analysis::FindSidecarSubtitle("other.mkv"), "");
}

}  // namespace
