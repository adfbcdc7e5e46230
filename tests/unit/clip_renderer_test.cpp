// The exact argument lists of the clip renderer and its path escaping.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/clip/renderer.h"
#include "app/clip/source_render.h"
#include "support/temp_dir.h"

namespace {

using Args = std::vector<std::string>;

// The tests compare whole argument lists in order, because ffmpeg applies options to the next file
// named: moving "-ss" or "-t" past an "-i" would change its meaning.
class RendererCommandTest : public ::testing::Test {};

// The basic cut that the tests vary. Its times have four decimals so that rounding shows: the
// length is 2.2222 seconds.
clip::ClipRequest Segment() {
  clip::ClipRequest request;
  request.Source = "src.mp4";
  request.Output = "out.mp4";
  request.Start = 1.2345;
  request.End = 3.4567;
  return request;
}

// "-ss" keeps the start as given, 1.2345, while "-t" has three decimals, 2.222. The question mark
// in "0:a?" makes the sound optional, so a source without any can still be cut.
TEST_F(RendererCommandTest, ClipKeepsTheSourceSoundAndCutsToWholeMilliseconds) {
  EXPECT_EQ(clip::ClipVideoClipsCommand(Segment(), clip::FinalCut("libx264")).Getcommand(),
            (Args{"-ss", "1.2345", "-i", "src.mp4", "-t", "2.222", "-c:v", "libx264", "-preset", "slow", "-c:a", "aac",
                  "-ar", "22050", "-ac", "1", "-r", "30", "-crf", "18", "-map", "0:a?", "-map", "0:v", "-y",
                  "out.mp4"}));
}

// "-0:a?" takes the source's sound out of the output, and the audio encoding options go with it.
// The speech file is not an input here: its presence only decides that the source's sound is
// dropped. The length is 5.5 - 3, written "2.500".
TEST_F(RendererCommandTest, ClipWithSpeechDropsTheSourceSound) {
  clip::ClipRequest request = Segment();
  request.Start = 3;
  request.End = 5.5;
  request.Speech = "speech.wav";
  EXPECT_EQ(clip::ClipVideoClipsCommand(request, clip::FinalCut("h264_nvenc")).Getcommand(),
            (Args{"-ss", "3", "-i", "src.mp4", "-t", "2.500", "-c:v", "h264_nvenc", "-preset", "slow", "-r", "30",
                  "-crf", "18", "-map", "-0:a?", "-map", "0:v", "-y", "out.mp4"}));
  // Checked by both the sound's map and its codec, which have to come back together.
  request.Speech = "";  // empty counts as absent
  Args kept = clip::ClipVideoClipsCommand(request, clip::FinalCut("libx264")).Getcommand();
  EXPECT_NE(std::find(kept.begin(), kept.end(), "0:a?"), kept.end());
  EXPECT_NE(std::find(kept.begin(), kept.end(), "-c:a"), kept.end());
}

// The graph copies the picture, cuts a band of 120 rows at row 900 from the copy, blurs it and
// lays it back at the same row. Its last output has no label, so ffmpeg adds it to the file by
// itself; a "-map 0:v" beside it would add the unblurred picture as well.
TEST_F(RendererCommandTest, ClipWithBlurHasTheThreeChainsAndOnlyTheAudioMap) {
  clip::ClipRequest request = Segment();
  request.Blur = 1;
  request.BlurTop = 900;
  request.BlurHeight = 120;
  request.Speech = "speech.wav";
  EXPECT_EQ(clip::ClipVideoClipsCommand(request, clip::FinalCut("libx264")).Getcommand(),
            (Args{"-ss", "1.2345", "-i", "src.mp4", "-t", "2.222", "-c:v", "libx264", "-preset", "slow", "-r", "30",
                  "-crf", "18", "-filter_complex",
                  "[0:v]split=2[main][tmp];[tmp]crop=iw:120:0:900,boxblur=10:10[fg];[main][fg]overlay=0:900", "-map",
                  "-0:a?", "-an", "-y", "out.mp4"}));
}

// boxblur takes a radius of at most half the smaller side of each plane. In 4:2:0 the colour
// planes of a band 36 rows high have 18 rows, so 9 is the limit instead of the usual 10.
TEST_F(RendererCommandTest, ClipBlurOfAThinBandUsesTheLargestRadiusItTakes) {
  clip::ClipRequest request = Segment();
  request.Blur = 1;
  request.BlurTop = 320;
  request.BlurHeight = 36;
  auto args = clip::ClipVideoClipsCommand(request, clip::FinalCut("libx264")).Getcommand();
  auto graph = std::find(args.begin(), args.end(), "-filter_complex");
  ASSERT_NE(graph, args.end());
  EXPECT_EQ(*(graph + 1), "[0:v]split=2[main][tmp];[tmp]crop=iw:36:0:320,boxblur=9:10[fg];[main][fg]overlay=0:320");
}

// Blur and BlurHeight are set but BlurTop is not, so the band has no place and the plain cut
// results. The third argument from the end is then the value of the last "-map".
TEST_F(RendererCommandTest, ClipWithoutABandTopGetsNoBlur) {
  clip::ClipRequest request = Segment();
  request.Blur = 1;
  request.BlurHeight = 120;
  auto args = clip::ClipVideoClipsCommand(request, clip::FinalCut("libx264")).Getcommand();
  EXPECT_EQ(std::find(args.begin(), args.end(), "-filter_complex"), args.end());
  EXPECT_EQ(args[args.size() - 3], "0:v");
}

// tpad repeats the last picture for the given time, here 1.5 seconds written as "1.500". The
// picture has to be encoded again for this, while the sound is copied.
TEST_F(RendererCommandTest, ExtendLastFrame) {
  EXPECT_EQ(clip::ExtendVideoLastFrameCommand("in.mp4", "out.mp4", clip::FinalCut("libx264"), 1.5).Getcommand(),
            (Args{"-i", "in.mp4", "-c:v", "libx264", "-preset", "slow", "-c:a", "copy", "-r", "30", "-crf", "18",
                  "-filter_complex", "tpad=stop_mode=clone:stop_duration=1.500", "-y", "out.mp4"}));
}

// The speech replaces the source's sound, and "-shortest" ends the film with the shorter of the
// two. A volume of 100 adds no filter; 80 becomes the expression 80/100. Without speech the
// source's own sound is kept if there is any, and the volume has no effect.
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

// The sound is cut to the segment's length and stored as ALAC, which is lossless. "0:a" has no
// question mark here, so a speech file without sound makes ffmpeg fail.
TEST_F(RendererCommandTest, SegmentSoundIsTheSpeechCutToTheSegment) {
  EXPECT_EQ(clip::SegmentSoundCommand("s.wav", "1.mp4", 100, 1.5).Getcommand(),
            (Args{"-i", "s.wav", "-t", "1.500", "-c:a", "alac", "-ar", "22050", "-ac", "1", "-map", "0:a", "-y",
                  "1.mp4"}));
  EXPECT_EQ(clip::SegmentSoundCommand("s.wav", "1.mp4", 80, 2).Getcommand(),
            (Args{"-i", "s.wav", "-t", "2.000", "-c:a", "alac", "-ar", "22050", "-ac", "1", "-filter:a",
                  "volume=80/100", "-map", "0:a", "-y", "1.mp4"}));
}

// A narrated segment with a band and its speech, then the held final segment
// with the source's own sound, then one from a source without sound.
TEST_F(RendererCommandTest, PartReadsEachRangeFromTheSourceAndBurnsTheSubtitlesAtItsPlace) {
  // The inputs are numbered as they are added: segment 0 takes 0 for its source and 1 for its
  // sound file, segment 1 takes 2 for both, and segment 2 takes 3, its silence being generated
  // inside the graph.
  std::vector<clip::SourceSegment> segments(3);
  segments[0].range = Segment();
  segments[0].range.Blur = 1;
  segments[0].range.BlurTop = 900;
  segments[0].range.BlurHeight = 120;
  // At 30 pictures a second this is 2 seconds, hence the 44100 samples at 22050 a second in the
  // expected graph. The picture and sound of a segment are both cut by this count so that they end
  // together.
  segments[0].frames = 60;
  segments[0].sound = clip::SegmentSound::kFile;
  segments[0].soundFile = "1.mp4";
  segments[1].range = Segment();
  segments[1].range.Start = 7;
  segments[1].range.End = 9;
  segments[1].frames = 90;  // one second more than the range: its last picture is held
  // Copies only the range. The frame count stays at its default and is rendered as one picture,
  // with 22050 / 30 = 735 samples of silence.
  segments[2].range = segments[1].range;
  segments[2].sound = clip::SegmentSound::kSilence;
  // Shared by the three segments, as concat needs the same sound format from each of them.
  const std::string sound = "aformat=sample_fmts=s16:sample_rates=22050:channel_layouts=mono";
  // The 120 is the number of pictures before this part. The joined picture is moved on by 120 / 30
  // = 4 seconds so that the subtitle filter shows the lines due at that point of the film, then
  // set back to start at zero.
  EXPECT_EQ(
      clip::RenderPartCommand(segments, 120, "s.ass", clip::FinalCut("h264_qsv"), "part.mov").Getcommand(),
      (Args{"-threads", "1", "-ss", "1.2345", "-t", "2.222", "-i", "src.mp4", "-i", "1.mp4", "-threads", "1", "-ss",
            "7", "-t", "2.000", "-i", "src.mp4", "-threads", "1", "-ss", "7", "-t", "2.000", "-i", "src.mp4", "-c:v",
            "h264_qsv", "-preset", "slow", "-c:a", "pcm_s16le", "-r", "30", "-crf", "18", "-filter_complex",
            "[0:v]split=2[main0][tmp0];[tmp0]crop=iw:120:0:900,boxblur=10:10[fg0];"
            "[main0][fg0]overlay=0:900,fps=30,tpad=stop_mode=clone:stop=-1,trim=end_frame=60,setpts=PTS-STARTPTS[v0];"
            "[1:a]" + sound + ",apad=whole_len=44100,atrim=end_sample=44100,asetpts=PTS-STARTPTS[a0];"
            "[2:v]fps=30,tpad=stop_mode=clone:stop=-1,trim=end_frame=90,setpts=PTS-STARTPTS[v1];"
            "[2:a]" + sound + ",apad=whole_len=66150,atrim=end_sample=66150,asetpts=PTS-STARTPTS[a1];"
            "[3:v]fps=30,tpad=stop_mode=clone:stop=-1,trim=end_frame=1,setpts=PTS-STARTPTS[v2];"
            "anullsrc=channel_layout=mono:sample_rate=22050," + sound +
            ",apad=whole_len=735,atrim=end_sample=735,asetpts=PTS-STARTPTS[a2];"
            "[v0][a0][v1][a1][v2][a2]concat=n=3:v=1:a=1[vc][ac];"
            "[vc]setpts=PTS+120/(30*TB)," + clip::SubtitleFilter("s.ass", clip::FontsFolder()) +
            ",setpts=PTS-STARTPTS[vs]",
            "-map", "[vs]", "-map", "[ac]", "-y", "part.mov"}));
  // With an empty script the output of concat, [vc], is mapped directly instead of [vs].
  Args plain = clip::RenderPartCommand({segments[1]}, 0, "", clip::FinalCut("h264_qsv"), "part.mov").Getcommand();
  EXPECT_EQ(std::vector<std::string>(plain.end() - 6, plain.end()),
            (Args{"-map", "[vc]", "-map", "[ac]", "-y", "part.mov"}))
      << "no script, no subtitle chain";
}

// The band starts at row 577 rounded down to 576 and is 87 rows rounded down to 86, so the lower
// piece begins at 576 + 86 = 662. The three pieces are stacked again to the full height.
TEST_F(RendererCommandTest, PartStacksTheBlurredBandWhenItLiesInsideThePicture) {
  clip::SourceSegment segment;
  segment.range = Segment();
  segment.range.Blur = 1;
  segment.range.BlurTop = 577;  // cropping 4:2:0 starts and ends at even rows
  segment.range.BlurHeight = 87;
  segment.frames = 30;
  segment.knownHeight = 720;
  // Reads `segment` by reference, so a height changed later takes effect at the next call. Cutting
  // at ",fps=30" leaves just the blur's part of the graph.
  auto graph = [&] {
    Args args = clip::RenderPartCommand({segment}, 0, "", clip::FinalCut("h264_qsv"), "part.mov").Getcommand();
    std::string chains = *(std::find(args.begin(), args.end(), "-filter_complex") + 1);
    return chains.substr(0, chains.find(",fps=30"));
  };
  EXPECT_EQ(graph(),
            "[0:v]split=3[above0][band0][below0];[above0]crop=iw:576:0:0[top0];"
            "[band0]crop=iw:86:0:576,boxblur=10:10[blurred0];[below0]crop=iw:ih-662:0:662[bottom0];"
            "[top0][blurred0][bottom0]vstack=inputs=3");
  // 0 stands for an unknown height, 662 ends exactly where the band does, and 600 ends inside it.
  // These cases use the overlay with the band's unrounded values, 577 and 87.
  for (int64_t height : {0, 662, 600}) {
    segment.knownHeight = height;
    EXPECT_EQ(graph(), "[0:v]split=2[main0][tmp0];[tmp0]crop=iw:87:0:577,boxblur=10:10[fg0];[main0][fg0]overlay=0:577")
        << "a band not known to have rows below it is laid over the picture; height " << height;
  }
}

// The music is repeated without end, and "duration=first" stops the mix with the film's own sound.
// The pictures are copied, so only the sound is encoded here. Without music the volume is ignored
// and the sound is mapped straight from the parts.
TEST_F(RendererCommandTest, JoinCopiesThePicturesAndMixesTheMusicUnderTheSound) {
  EXPECT_EQ(clip::JoinPartsCommand("list.txt", "out.mp4", "bgm.mp3", 25).Getcommand(),
            (Args{"-f", "concat", "-safe", "0", "-i", "list.txt", "-i", "bgm.mp3", "-c:v", "copy", "-c:a", "aac",
                  "-ar", "22050", "-ac", "1", "-filter_complex",
                  "[1:a]aloop=loop=-1:size=1e+09,volume=25/100,aformat=sample_fmts=s16:sample_rates=22050:"
                  "channel_layouts=mono[bgm];[0:a][bgm]amix=inputs=2:duration=first[aout]",
                  "-map", "0:v", "-map", "[aout]", "-avoid_negative_ts", "make_zero", "-y", "out.mp4"}));
  EXPECT_EQ(clip::JoinPartsCommand("list.txt", "out.mp4", std::nullopt, 25).Getcommand(),
            (Args{"-f", "concat", "-safe", "0", "-i", "list.txt", "-c:v", "copy", "-c:a", "aac", "-ar", "22050",
                  "-ac", "1", "-map", "0:v", "-map", "0:a", "-avoid_negative_ts", "make_zero", "-y", "out.mp4"}));
}

// Backslashes become slashes, and colons, spaces and equals signs get a backslash. The quote is
// harder, as the path ends up inside a quoted value: in \'\'' the first backslash is literal, the
// next quote closes the value, \' adds a quote, and the last one opens it again. The filter then
// reads it\'s and takes it as it's.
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
  // Path and fonts folder share one quoted value. The plain colon before "fontsdir" separates the
  // two options, which is why the colon after a drive letter must be escaped.
  EXPECT_EQ(clip::SubtitleFilter("C:\\My App\\temp\\subtitle\\12.ass", "C:\\My App\\fonts"),
            "ass='C\\:/My\\ App/temp/subtitle/12.ass:fontsdir=C\\:/My\\ App/fonts'");
}

// Works in a folder of its own, because the fonts folder is found from the process's working
// folder, which TempDirTest moves for each test.
class FontsFolderTest : public testsupport::TempDirTest {};

TEST_F(FontsFolderTest, IsTheWorkingFoldersFontsFolder) {
  EXPECT_EQ(clip::FontsFolder(), (dir() / "fonts").string());
}

}  // namespace
