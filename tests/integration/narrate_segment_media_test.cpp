// Measuring speech and cutting segments against real FFmpeg: each result's
// duration and streams, the intermediate files' clean-up, the freeze-frame
// hold of the final segment, the cuts' encoding (lossless for the join, plain
// H.264 for an editor draft), and a stop before and during the cutting.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/duration/probe.h"
#include "common/ffmpeg/runner.h"
#include "common/ffmpeg/tools.h"
#include "app/narrate/audio_duration.h"
#include "app/narrate/segment_clip.h"
#include "app/narrate/segment_request.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Generates small videos and sound files, passes them to GetAudioDuration, ClipSegment and
// ProcessSegment, then checks the figures, paths and files that come back. The fixture fills a
// task, the source's measurements and a style before a test starts; a test changes these members
// first when it needs another source or target. Relative names such as "temp/segment" rely on the
// test's temporary folder being the working directory. Narrated segments end in temp/segment and
// original-sound ones in temp/segment/temp, so a path also tells which route a segment took.
class SegmentMediaTest : public testsupport::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no cut runs without its
    // source.
    ASSERT_TRUE(testsupport::MakeVideo("source.mp4", {.seconds = 3}));
    bundle_.Task.ID = 9;
    bundle_.Task.Video.emplace();
    bundle_.Task.Video->Path = (dir() / "source.mp4").string();
    info_.W = 160;
    info_.H = 120;
    // Written by hand rather than probed: D has to stay equal to the three seconds generated
    // above.
    info_.D = 3;
    style_.Blur = 1;
    style_.BlurTop = 80;
    style_.BlurHeight = 10;
  }

  // An `ost` of 0 makes a narrated segment with a text, while the tests pass 1 for original sound.
  // The speech path and its duration are left unset; Narrated() adds them.
  static types::NarrateSegment Segment(int64_t id, double clipStart, double clipEnd, int ost = 0) {
    types::NarrateSegment segment;
    segment.ID = id;
    segment.ClipStart = clipStart;
    segment.ClipEnd = clipEnd;
    segment.OST = ost;
    segment.Narration = ost == 0 ? "text" : "";
    return segment;
  }

  // A narrated segment with a speech file of `seconds`.
  types::NarrateSegment Narrated(int64_t id, double clipStart, double clipEnd, double seconds) {
    types::NarrateSegment segment = Segment(id, clipStart, clipEnd);
    // SpeechDir holds the path of the speech file itself, not of a folder.
    segment.SpeechDir = (dir() / fmt::format("speech{}.wav", id)).string();
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and so cannot
    // be used in a function that returns one.
    EXPECT_TRUE(testsupport::MakeAudio(segment.SpeechDir, seconds));
    segment.AudioDuration = seconds;
    return segment;
  }

  // Speech files are always named by their absolute path.
  static std::string Here(const std::string& name) { return (std::filesystem::current_path() / name).string(); }

  // A failed probe is recorded as a test failure and yields -1, which also misses the expected
  // length in the caller.
  static double Seconds(const std::string& path) {
    auto seconds = duration::GetVideoDuration(path);
    EXPECT_TRUE(seconds) << path << ": " << seconds.error().message;
    return seconds.value_or(-1);
  }

  // The MD5 of every decoded picture that the tool gives for `input` (its
  // arguments up to and including "-i").
  static std::vector<std::string> PictureHashes(std::vector<std::string> input) {
    std::vector<std::string> args{"-v", "error", "-nostdin"};
    args.insert(args.end(), input.begin(), input.end());
    // Only the pictures are mapped, so sound adds no lines to the listing, which goes to standard
    // output where RunProcess captures it.
    args.insert(args.end(), {"-map", "0:v", "-f", "framemd5", "-"});
    std::string listing;
    base::Status run = ffmpeg::RunProcess(ffmpeg::ToolPath("ffmpeg"), args, ffmpeg::Capture::kStdoutOnly, {}, listing);
    EXPECT_TRUE(run) << run.error().message;
    std::vector<std::string> hashes;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
      // Lines starting with '#' are the framemd5 header. The others hold one picture each, with
      // the hash as the last field, so the text after the last blank is kept; the vector's size is
      // therefore the number of pictures.
      if (!line.empty() && line[0] != '#') hashes.push_back(line.substr(line.rfind(' ') + 1));
    }
    return hashes;
  }

  static std::string VideoCodecAndProfile(const std::string& path) {
    std::string answer;
    base::Status run = ffmpeg::RunProcess(ffmpeg::ToolPath("ffprobe"),
                                          {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                           "stream=codec_name,profile", "-of", "csv=p=0", path},
                                          ffmpeg::Capture::kStdoutOnly, {}, answer);
    EXPECT_TRUE(run) << run.error().message;
    // Keeps the first line without its line end; when there is no line end, find gives npos and
    // the whole answer is kept.
    return answer.substr(0, answer.find('\n'));
  }

  types::ClipNarrate bundle_;
  duration::VideoInfo info_;
  types::Subtitle style_;
  const clip::CutEncoding encoding_ = clip::FinalCut("libx264");
};

TEST_F(SegmentMediaTest, MeasuresEveryNarratedSpeechFile) {
  std::vector<types::NarrateSegment> segments;
  for (int i = 0; i < 12; ++i) {
    types::NarrateSegment segment = Segment(i, 0, 1);
    segment.SpeechDir = Here(fmt::format("speech{}.wav", i));
    ASSERT_TRUE(testsupport::MakeAudio(segment.SpeechDir, 0.5 + i * 0.1));
    segments.push_back(segment);
  }
  types::NarrateSegment original = Segment(20, 0, 1, 1);  // original sound: its file is not probed
  // Probing this name would fail the call, so the success asserted below also shows that the
  // segment was passed over.
  original.SpeechDir = "missing.wav";
  original.AudioDuration = 9;
  types::NarrateSegment silent = Segment(21, 0, 1);  // no speech file: keeps its figure
  silent.AudioDuration = 4;
  segments.push_back(original);
  segments.push_back(silent);

  ASSERT_TRUE(narrate::GetAudioDuration(segments));
  // The lengths run from 0.5 s to 1.6 s in steps of 0.1 s. The tolerance is half a step, so a
  // figure stored in the wrong segment is caught: segment 3 expects 0.8 and its neighbour's 0.9
  // would fail.
  for (int i = 0; i < 12; ++i) EXPECT_NEAR(segments[i].AudioDuration, 0.5 + i * 0.1, 0.05) << i;
  EXPECT_EQ(segments[12].AudioDuration, 9);
  EXPECT_EQ(segments[13].AudioDuration, 4);
}

TEST_F(SegmentMediaTest, AnUnreadableSpeechFileFailsAfterTheOthersAreMeasured) {
  std::vector<types::NarrateSegment> segments{Segment(1, 0, 1), Segment(2, 0, 1), Segment(3, 0, 1)};
  segments[0].SpeechDir = "missing.wav";
  segments[1].SpeechDir = Here("good.wav");
  ASSERT_TRUE(testsupport::MakeAudio(segments[1].SpeechDir, 1));
  segments[2].SpeechDir = Here("notaudio.wav");
  std::ofstream("notaudio.wav") << "not audio";

  base::Status status = narrate::GetAudioDuration(segments);
  ASSERT_FALSE(status);
  EXPECT_FALSE(status.error().message.empty());
  // The readable file sits between two bad ones and still gets its figure, so after a failure the
  // segments may be partly updated.
  EXPECT_NEAR(segments[1].AudioDuration, 1, 0.05);
}

TEST_F(SegmentMediaTest, ANarratedSegmentLastsAsLongAsItsSpeech) {
  // The range, 0.5 to 2.0, is as long as the speech, so the picture needs neither a hold nor a
  // trim.
  types::NarrateSegment segment = Narrated(5, 0.5, 2.0, 1.5);
  auto result = narrate::ClipSegment({}, bundle_, segment, style_, info_, encoding_, false);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(fs::path(*result), fs::current_path() / "temp/segment/5.mp4");
  EXPECT_NEAR(Seconds(*result), 1.5, 0.15);
  EXPECT_TRUE(duration::HasAudioStream(*result));
  EXPECT_FALSE(fs::exists("temp/segment/temp/5.mp4")) << "the cut clip is consumed";
}

TEST_F(SegmentMediaTest, AnOriginalSoundSegmentIsItsCutClip) {
  types::NarrateSegment segment = Segment(6, 1.0, 2.5, 1);
  auto result = narrate::ClipSegment({}, bundle_, segment, style_, info_, encoding_, true);
  ASSERT_TRUE(result) << result.error().message;
  // The result lies in the same folder as the cut clips that narrated segments consume, so
  // emptying that folder before the results are used would lose this one.
  EXPECT_EQ(fs::path(*result), fs::current_path() / "temp/segment/temp/6.mp4");
  EXPECT_NEAR(Seconds(*result), 1.5, 0.15);
  EXPECT_TRUE(duration::HasAudioStream(*result)) << "the source's own sound stays";
  EXPECT_FALSE(fs::exists("temp/segment/6.mp4"));
}

TEST_F(SegmentMediaTest, TheFinalSegmentHoldsItsLastFrameOnlyWhenAsked) {
  struct Case {
    const char* name;
    int lastHandle;
    bool last;
    double seconds;
  };
  // The range gives 1 s of picture up to the very end of the source, against 2 s of speech.
  // Holding the last frame adds the missing second (1 + 1 = 2); otherwise the speech is cut off
  // with the picture at 1 s. The tolerance of 0.2 keeps the two outcomes apart.
  for (Case c : std::vector<Case>{{"final, hold", 2, true, 2.0},
                                  {"final, drop", 1, true, 1.0},
                                  {"not final", 2, false, 1.0}}) {
    bundle_.Task.LastHandle = c.lastHandle;
    types::NarrateSegment segment = Narrated(7, 2.0, 3.0, 2.0);
    auto result = narrate::ClipSegment({}, bundle_, segment, style_, info_, encoding_, c.last);
    ASSERT_TRUE(result) << c.name << ": " << result.error().message;
    EXPECT_NEAR(Seconds(*result), c.seconds, 0.2) << c.name;
    EXPECT_FALSE(fs::exists("temp/segment/temp/7.mp4")) << c.name;
    EXPECT_FALSE(fs::exists("temp/segment/temp/7_extended.mp4")) << c.name;
  }
}

// An editor draft's cuts are results that the editor opens: plain H.264,
// the last frame held as long as the speech goes on.
TEST_F(SegmentMediaTest, ADraftsCutsArePlainH264AndHoldTheirLastFrame) {
  ASSERT_TRUE(testsupport::MakeVideo("source30.mp4", {.rate = 30, .seconds = 3}));
  bundle_.Task.Video->Path = (dir() / "source30.mp4").string();
  bundle_.Task.LastHandle = 2;
  // The draft is selected through the task's Target; the encoding argument is the same one the
  // other tests pass.
  bundle_.Task.Target = contract::kTargetDraft;
  style_.Blur = 0;
  types::NarrateSegment segment = Narrated(4, 0.5, 1.5, 2.0);  // the last frame is held for 1 s

  auto result = narrate::ClipSegment({}, bundle_, segment, style_, info_, encoding_, true);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(fs::path(*result).extension(), ".mp4");
  // x264 marks a lossless stream as "High 4:4:4 Predictive", so plain "High" tells the two
  // encodings apart.
  EXPECT_EQ(VideoCodecAndProfile(*result), "h264,High");
  // Two seconds at 30 pictures a second make 60, while the one-second range alone has about 30.
  // The bound of 55 proves the hold and allows for a few pictures lost at the ends.
  EXPECT_GE(PictureHashes({"-i", *result}).size(), 55u);
}

TEST_F(SegmentMediaTest, ProcessSegmentCutsInOrder) {
  std::vector<types::NarrateSegment> segments{Narrated(1, 0, 1, 1.0), Segment(2, 0, 0), Segment(3, 1, 2.5, 1)};
  ASSERT_TRUE(narrate::ProcessSegment({}, bundle_, segments, style_, info_, encoding_));
  // Results are named by the segment's ID, not by its position, and are written back into
  // TempPath. A skipped segment keeps an empty TempPath, which users of the list have to expect.
  EXPECT_EQ(fs::path(segments[0].TempPath), fs::current_path() / "temp/segment/1.mp4");
  EXPECT_EQ(segments[1].TempPath, "") << "a segment without a range is skipped";
  EXPECT_EQ(fs::path(segments[2].TempPath), fs::current_path() / "temp/segment/temp/3.mp4");
}

TEST_F(SegmentMediaTest, AFolderThatCannotBeMadeFailsTheSegment) {
  // A plain file with the folder's name blocks its creation whatever rights the user running the
  // test has.
  std::ofstream("temp") << "a file where the folder should be";
  auto result = narrate::ClipSegment({}, bundle_, Segment(1, 0, 1, 1), style_, info_, encoding_, false);
  ASSERT_FALSE(result);
  EXPECT_FALSE(result.error().message.empty());
}

TEST_F(SegmentMediaTest, AStopBeforeCuttingCutsNothing) {
  std::stop_source stop;
  stop.request_stop();
  std::vector<types::NarrateSegment> segments{Segment(1, 0, 1, 1)};
  base::Status status = narrate::ProcessSegment(stop.get_token(), bundle_, segments, style_, info_, encoding_);
  ASSERT_FALSE(status);
  // A stop seen before any cut gives this fixed message, and not even the output folder is made; a
  // stop during a cut is reported differently, as the last test shows.
  EXPECT_EQ(status.error().message, narrate::kClipCancelled);
  EXPECT_FALSE(fs::exists("temp/segment"));
}

TEST_F(SegmentMediaTest, AStopDuringACutEndsTheRunAndLeavesNoResult) {
  ASSERT_TRUE(testsupport::MakeVideo("long.mp4", {.width = 320, .height = 240, .seconds = 60}));
  bundle_.Task.Video->Path = "long.mp4";
  std::vector<types::NarrateSegment> segments{Segment(1, 0, 60, 1), Segment(2, 0, 60, 1)};
  std::stop_source stop;
  // The lambda borrows the locals by reference. The future is declared after them and is destroyed
  // first, waiting for the run, so an assertion that leaves early does not pull them away from
  // under it.
  auto run = std::async(std::launch::async, [&] {
    return narrate::ProcessSegment(stop.get_token(), bundle_, segments, style_, info_, encoding_);
  });
  // Still running after half a second means that the stop below arrives in mid-run; the minute of
  // video is there to make the cut last that long.
  ASSERT_EQ(run.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout) << "the run ended by itself";
  stop.request_stop();
  // Checked before get(), which would otherwise wait without limit if the stop were ignored.
  ASSERT_EQ(run.wait_for(std::chrono::seconds(5)), std::future_status::ready);  // generous bound
  base::Status status = run.get();
  ASSERT_FALSE(status);
  EXPECT_NE(status.error().message.find("context canceled"), std::string::npos) << status.error().message;
  // The path is set only for a finished cut, so an interrupted segment cannot be taken for a
  // usable one.
  EXPECT_EQ(segments[0].TempPath, "");
  EXPECT_FALSE(fs::exists("temp/segment/temp/2.mp4")) << "the next segment is not started";
}

}  // namespace
