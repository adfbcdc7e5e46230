// The exact argument lists of the clip renderer and its path escaping.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clip/renderer.h"
#include "config/current.h"
#include "support/temp_dir.h"

namespace {

using Args = std::vector<std::string>;

class RendererCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = *config::Current();
    config::Config gpu = saved_;
    gpu.gpuup = true;
    gpu.cv = "h264_qsv";
    config::SetCurrent(gpu);
  }
  void TearDown() override { config::SetCurrent(saved_); }

 private:
  config::Config saved_;
};

clip::ClipRequest Segment() {
  clip::ClipRequest request;
  request.Source = "src.mp4";
  request.Output = "out.mp4";
  request.Start = 1.2345;
  request.End = 3.4567;
  return request;
}

TEST_F(RendererCommandTest, ClipKeepsTheSourceSoundAndCutsToWholeMilliseconds) {
  EXPECT_EQ(clip::ClipVideoClipsCommand(Segment(), clip::FinalCut("")).Getcommand(),
            (Args{"-ss", "1.2345", "-i", "src.mp4", "-t", "2.222", "-c:v", "libx264", "-preset", "slow", "-c:a", "aac",
                  "-ar", "22050", "-ac", "1", "-r", "30", "-crf", "18", "-map", "0:a?", "-map", "0:v", "-y",
                  "out.mp4"}));
}

TEST_F(RendererCommandTest, ClipForTheJoinIsLosslessWhateverTheConfiguredEncoder) {
  EXPECT_EQ(clip::ClipVideoClipsCommand(Segment(), clip::LosslessCut()).Getcommand(),
            (Args{"-ss", "1.2345", "-i", "src.mp4", "-t", "2.222", "-c:v", "libx264", "-preset", "ultrafast", "-c:a",
                  "aac", "-ar", "22050", "-ac", "1", "-r", "30", "-map", "0:a?", "-map", "0:v", "-qp", "0", "-y",
                  "out.mp4"}));
  EXPECT_EQ(clip::ExtendVideoLastFrameCommand("in.mp4", "out.mp4", clip::LosslessCut(), 0.5).Getcommand(),
            (Args{"-i", "in.mp4", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "copy", "-r", "30",
                  "-filter_complex", "tpad=stop_mode=clone:stop_duration=0.500", "-qp", "0", "-y", "out.mp4"}));
}

TEST_F(RendererCommandTest, ClipWithSpeechDropsTheSourceSound) {
  clip::ClipRequest request = Segment();
  request.Start = 3;
  request.End = 5.5;
  request.Speech = "speech.wav";
  EXPECT_EQ(clip::ClipVideoClipsCommand(request, clip::FinalCut("h264_nvenc")).Getcommand(),
            (Args{"-ss", "3", "-i", "src.mp4", "-t", "2.500", "-c:v", "h264_nvenc", "-preset", "slow", "-r", "30",
                  "-crf", "18", "-map", "-0:a?", "-map", "0:v", "-y", "out.mp4"}));
  request.Speech = "";  // empty counts as absent
  Args kept = clip::ClipVideoClipsCommand(request, clip::FinalCut("")).Getcommand();
  EXPECT_NE(std::find(kept.begin(), kept.end(), "0:a?"), kept.end());
  EXPECT_NE(std::find(kept.begin(), kept.end(), "-c:a"), kept.end());
}

TEST_F(RendererCommandTest, ClipWithBlurHasTheThreeChainsAndOnlyTheAudioMap) {
  clip::ClipRequest request = Segment();
  request.Blur = 1;
  request.BlurTop = 900;
  request.BlurHeight = 120;
  request.Speech = "speech.wav";
  EXPECT_EQ(clip::ClipVideoClipsCommand(request, clip::FinalCut("")).Getcommand(),
            (Args{"-ss", "1.2345", "-i", "src.mp4", "-t", "2.222", "-c:v", "libx264", "-preset", "slow", "-r", "30",
                  "-crf", "18", "-filter_complex",
                  "[0:v]split=2[main][tmp];[tmp]crop=iw:120:0:900,boxblur=10:10[fg];[main][fg]overlay=0:900", "-map",
                  "-0:a?", "-an", "-y", "out.mp4"}));
}

TEST_F(RendererCommandTest, ClipBlurOfAThinBandUsesTheLargestRadiusItTakes) {
  clip::ClipRequest request = Segment();
  request.Blur = 1;
  request.BlurTop = 320;
  request.BlurHeight = 36;
  auto args = clip::ClipVideoClipsCommand(request, clip::FinalCut("")).Getcommand();
  auto graph = std::find(args.begin(), args.end(), "-filter_complex");
  ASSERT_NE(graph, args.end());
  EXPECT_EQ(*(graph + 1), "[0:v]split=2[main][tmp];[tmp]crop=iw:36:0:320,boxblur=9:10[fg];[main][fg]overlay=0:320");
}

TEST_F(RendererCommandTest, ClipWithoutABandTopGetsNoBlur) {
  clip::ClipRequest request = Segment();
  request.Blur = 1;
  request.BlurHeight = 120;
  auto args = clip::ClipVideoClipsCommand(request, clip::FinalCut("")).Getcommand();
  EXPECT_EQ(std::find(args.begin(), args.end(), "-filter_complex"), args.end());
  EXPECT_EQ(args[args.size() - 3], "0:v");
}

TEST_F(RendererCommandTest, ExtendLastFrame) {
  EXPECT_EQ(clip::ExtendVideoLastFrameCommand("in.mp4", "out.mp4", clip::FinalCut(""), 1.5).Getcommand(),
            (Args{"-i", "in.mp4", "-c:v", "libx264", "-preset", "slow", "-c:a", "copy", "-r", "30", "-crf", "18",
                  "-filter_complex", "tpad=stop_mode=clone:stop_duration=1.500", "-y", "out.mp4"}));
}

TEST_F(RendererCommandTest, MergeVideoAndAudio) {
  EXPECT_EQ(clip::MergeVideoAndAudioCommand("v.mp4", "s.wav", "out.mp4", 100).Getcommand(),
            (Args{"-i", "v.mp4", "-i", "s.wav", "-c:v", "copy", "-c:a", "aac", "-ar", "22050", "-ac", "1", "-map",
                  "1:a", "-map", "0:v", "-shortest", "-y", "out.mp4"}));
  EXPECT_EQ(clip::MergeVideoAndAudioCommand("v.mp4", "s.wav", "out.mp4", 80).Getcommand(),
            (Args{"-i", "v.mp4", "-i", "s.wav", "-c:v", "copy", "-c:a", "aac", "-ar", "22050", "-ac", "1",
                  "-filter:a", "volume=80/100", "-map", "1:a", "-map", "0:v", "-shortest", "-y", "out.mp4"}));
  EXPECT_EQ(clip::MergeVideoAndAudioCommand("v.mp4", std::nullopt, "out.mp4", 80).Getcommand(),
            (Args{"-i", "v.mp4", "-c:v", "copy", "-c:a", "aac", "-ar", "22050", "-ac", "1", "-map", "0:a?", "-map",
                  "0:v", "-y", "out.mp4"}));
}

TEST_F(RendererCommandTest, ProcessVideoWithMusicAndSubtitles) {
  std::string chain = clip::SubtitleChain("/w/temp/subtitle/12.ass", clip::FontsFolder());
  EXPECT_EQ(clip::ProcessVideoCommand("v.mp4", "out.mp4", "bgm.mp3", 30, "/w/temp/subtitle/12.ass").Getcommand(),
            (Args{"-i", "v.mp4", "-i", "bgm.mp3", "-c:v", "h264_qsv", "-preset", "slow", "-c:a", "aac",
                  "-filter_complex",
                  "[1:a]aloop=loop=-1:size=1e+09,volume=30/100[a1];[0:a][a1]amix=inputs=2:duration=first[aout];" + chain,
                  "-map", "[vs]", "-map", "[aout]", "-y", "out.mp4"}));
  EXPECT_EQ(clip::ProcessVideoCommand("v.mp4", "out.mp4", "", 30, "").Getcommand(),
            (Args{"-i", "v.mp4", "-c:v", "h264_qsv", "-preset", "slow", "-c:a", "aac", "-map", "0:v", "-map", "0:a",
                  "-y", "out.mp4"}));
}

TEST_F(RendererCommandTest, MergeAndProcessWithMusicAndSubtitles) {
  std::string chain = clip::SubtitleChain("s.ass", clip::FontsFolder());
  EXPECT_EQ(clip::MergeAndProcessCommand("list.txt", "out.mp4", "bgm.mp3", 25, "s.ass").Getcommand(),
            (Args{"-f", "concat", "-safe", "0", "-i", "list.txt", "-i", "bgm.mp3", "-c:v", "h264_qsv", "-preset",
                  "slow", "-c:a", "aac", "-ar", "22050", "-ac", "1", "-r", "30", "-crf", "18", "-filter_complex",
                  "[1:a]aloop=loop=-1:size=1e+09,volume=25/100,aformat=sample_fmts=s16:sample_rates=22050:"
                  "channel_layouts=mono[bgm];[0:a][bgm]amix=inputs=2:duration=first[aout];" + chain,
                  "-map", "[vs]", "-map", "[aout]", "-avoid_negative_ts", "make_zero", "-y", "out.mp4"}));
  EXPECT_EQ(clip::MergeAndProcessCommand("list.txt", "out.mp4", std::nullopt, 25, "").Getcommand(),
            (Args{"-f", "concat", "-safe", "0", "-i", "list.txt", "-c:v", "h264_qsv", "-preset", "slow", "-c:a", "aac",
                  "-ar", "22050", "-ac", "1", "-r", "30", "-crf", "18", "-map", "0:v", "-map", "0:a",
                  "-avoid_negative_ts", "make_zero", "-y", "out.mp4"}));
}

TEST(SubtitlePaths, AreEscapedForTheFilter) {
  struct Case {
    const char* path;
    const char* expected;
  } cases[] = {
      {"C:\\My App\\temp\\subtitle\\12.ass", "C\\:/My\\ App/temp/subtitle/12.ass"},
      {"/home/u/My Videos/a.ass", "/home/u/My\\ Videos/a.ass"},
      {"plain.ass", "plain.ass"},
      {"/w/it's/a=b.ass", "/w/it\\'\\''s/a\\=b.ass"},
  };
  for (const Case& c : cases) EXPECT_EQ(clip::EscapeFilterPath(c.path), c.expected) << c.path;
  EXPECT_EQ(clip::SubtitleChain("C:\\My App\\temp\\subtitle\\12.ass", "C:\\My App\\fonts"),
            "[0:v]ass='C\\:/My\\ App/temp/subtitle/12.ass:fontsdir=C\\:/My\\ App/fonts'[vs]");
}

class FontsFolderTest : public testsupport::TempDirTest {};

TEST_F(FontsFolderTest, IsTheWorkingFoldersFontsFolder) {
  EXPECT_EQ(clip::FontsFolder(), (dir() / "fonts").string());
}

TEST(RendererConcatList, UsesForwardSlashesAndEscapesApostrophes) {
  EXPECT_EQ(clip::RendererConcatList({"C:\\clips\\1.mp4", "/w/Tom's.mp4"}),
            "file 'C:/clips/1.mp4'\nfile '/w/Tom'\\''s.mp4'\n");
}

}  // namespace
