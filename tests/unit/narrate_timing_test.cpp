/*
 * Checks the arithmetic between a script and the clips cut for it, mostly with tables of named
 * cases. ParseStartAndEndTime edits the segment list in place: it fills in the range to cut, the
 * place on the new timeline and the final speech length, and removes segments that cannot be used.
 * The request functions read those fields later, so their tests set ClipStart and ClipEnd by hand.
 * LastHandle links the two halves: with the value 2 a last segment may be cut shorter than its
 * speech, and its last frame is then held to make up the difference.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/narrate/segment_request.h"
#include "app/narrate/timing.h"

namespace {

using types::NarrateSegment;

// A segment of the script: a narrated one unless the narration is empty.
NarrateSegment Seg(int64_t id, double start, double end, double speech, std::string narration = "text", int ost = 0) {
  // ClipStart, ClipEnd and NewStart are left alone here, since they are results of the timing
  // step.
  NarrateSegment segment;
  segment.ID = id;
  segment.Start = start;
  segment.End = end;
  segment.AudioDuration = speech;
  segment.Narration = std::move(narration);
  segment.OST = ost;
  return segment;
}

// A subtitle style that blurs the band from 80 % to 90 % of the height.
types::Subtitle BandBlurred() {
  types::Subtitle style;
  style.Blur = 1;
  style.BlurTop = 80;
  style.BlurHeight = 10;
  return style;
}

// What the timing step leaves of one segment.
struct Kept {
  int64_t id;
  double clipStart;
  double clipEnd;
  // Position on the finished timeline, in seconds. It adds up unrounded lengths: speech of 2.0004
  // s puts the next segment at 2.0004 although its clip starts at 2.
  double newStart;
  double audioDuration;
  int ost;
};

void ExpectKept(const std::vector<NarrateSegment>& segments, const std::vector<Kept>& expected,
                const std::string& name) {
  // Stops before the loop can index past the shorter list. It leaves this helper alone, so the
  // caller goes on to its next case.
  ASSERT_EQ(segments.size(), expected.size()) << name;
  for (size_t i = 0; i < expected.size(); ++i) {
    const auto& got = segments[i];
    const auto& want = expected[i];
    EXPECT_EQ(got.ID, want.id) << name << " #" << i;
    EXPECT_DOUBLE_EQ(got.ClipStart, want.clipStart) << name << " #" << i;
    EXPECT_DOUBLE_EQ(got.ClipEnd, want.clipEnd) << name << " #" << i;
    EXPECT_DOUBLE_EQ(got.NewStart, want.newStart) << name << " #" << i;
    EXPECT_DOUBLE_EQ(got.AudioDuration, want.audioDuration) << name << " #" << i;
    EXPECT_EQ(got.OST, want.ost) << name << " #" << i;
  }
}

TEST(Round3, RoundsToMillisecondsWithHalvesAwayFromZero) {
  struct Case {
    double in;
    double out;
  };
  // The pair at 0.0005 tells this rule from rounding halves to even, which would give 0 for both.
  const Case cases[] = {{12.3456, 12.346}, {0.0005, 0.001}, {-0.0005, -0.001}, {1.2344, 1.234},
                        {2.5, 2.5},        {0, 0},          {7.0015, 7.002}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(narrate::Round3(c.in), c.out) << c.in;
}

TEST(FormalStartIndex, FindsWhereTheScriptStartsFollowingTheSource) {
  struct Case {
    const char* name;
    std::vector<std::pair<double, double>> ranges;
    // Number of opening segments, which is also the index of the first segment that follows the
    // source. It equals the size of the list when no such segment is found, as with 3 out of 3 in
    // the overlap case.
    size_t k;
  };
  std::vector<std::pair<double, double>> lateOverlap;
  // Sixteen ranges that touch end to end fill positions 0 to 15. Touching is not overlapping, so
  // they count as in order.
  for (int i = 0; i < 16; ++i) lateOverlap.push_back({i * 10.0, i * 10.0 + 10});
  lateOverlap.push_back({5, 8});  // overlaps at position 16, outside the first 15
  const Case cases[] = {
      {"empty", {}, 0},
      {"single", {{100, 110}}, 0},
      {"in order", {{0, 10}, {10, 20}, {20, 30}}, 0},
      {"opening then in order", {{100, 110}, {50, 60}, {60, 70}, {70, 80}, {80, 90}}, 1},
      {"two openings", {{100, 110}, {120, 130}, {50, 60}, {60, 70}, {70, 80}}, 2},
      {"overlap with no ordered run after it", {{100, 110}, {50, 60}, {55, 70}}, 3},
      {"overlap too late to count", lateOverlap, 0},
  };
  for (const auto& c : cases) {
    std::vector<NarrateSegment> segments;
    // Ids and speech lengths are the same for all, so the ranges alone decide the result.
    for (const auto& [start, end] : c.ranges) segments.push_back(Seg(0, start, end, 0));
    EXPECT_EQ(narrate::FormalStartIndex(segments), c.k) << c.name;
  }
}

// The cursor is the point in the source up to which the main part has been cut. In the first case
// speech of 8 s cuts 0 to 8, and the next start at 10 lies 2 s on, so it stays and cuts 10 to 22.
// The third would start at 20, behind the cursor, and moves to 22 to 27. On the timeline they
// start at 0, 8 and 20. Opening segments are cut at their own place and do not move the cursor.
TEST(ParseStartAndEndTime, ComputesTheRangesActuallyCut) {
  struct Case {
    const char* name;
    // A segment with speech lasts as long as the speech. A narrated one with speech 0 keeps the
    // length of its range, as in 72 to 76, which moves to 73 to 77 behind a cursor at 73. Original
    // sound ignores any speech length, so 0 to 10 with speech 6 stays 10 s long.
    std::vector<NarrateSegment> segments;
    // Decides what happens when speech runs past the source's end and cannot be shifted back. With
    // the cursor at 98, speech of 5 s and a source of 100 s, the shifted range 95 to 100 would
    // start before the cursor: 1 drops the segment, and 2 cuts it to 98 to 100 but leaves its
    // AudioDuration at 5. With the cursor at 90 the shift to 95 fits, and the segment is kept
    // whole.
    int lastHandle;
    // Length of the source in seconds. A segment that starts beyond it is dropped, and so is
    // speech longer than all of it, even with LastHandle 2.
    double source;
    // The segments expected to remain, in order. An empty list means that all are dropped.
    std::vector<Kept> kept;
  };
  const Case cases[] = {
      {"speech sets the length; gaps over a second stay; overlaps move to the cursor",
       {Seg(1, 0, 10, 8), Seg(2, 10, 20, 12), Seg(3, 20, 30, 5)},
       1,
       60,
       {{1, 0, 8, 0, 8, 0}, {2, 10, 22, 8, 12, 0}, {3, 22, 27, 20, 5, 0}}},
      {"an opening segment is cut where it lies and leaves the cursor alone",
       {Seg(1, 100, 110, 4), Seg(2, 50, 60, 3), Seg(3, 60, 70, 3), Seg(4, 70, 80, 3), Seg(5, 80, 90, 3)},
       1,
       200,
       {{1, 100, 104, 0, 4, 0}, {2, 50, 53, 4, 3, 0}, {3, 60, 63, 7, 3, 0}, {4, 70, 73, 10, 3, 0},
        {5, 80, 83, 13, 3, 0}}},
      {"a gap of 0.8 s is closed",
       {Seg(1, 0, 10, 0, ""), Seg(2, 10.8, 20, 3)},
       1,
       60,
       {{1, 0, 10, 0, 10, 1}, {2, 10, 13, 10, 3, 0}}},
      {"a gap of 1.5 s stays",
       {Seg(1, 0, 10, 0, ""), Seg(2, 11.5, 20, 3)},
       1,
       60,
       {{1, 0, 10, 0, 10, 1}, {2, 11.5, 14.5, 10, 3, 0}}},
      // In the next three cases an opening segment that lies past the source's
      // end (and is dropped) makes the rest the main part of the script.
      {"speech past the source's end before the cursor is dropped with LastHandle 1",
       {Seg(100, 200, 210, 0, ""), Seg(1, 80, 86, 0, ""), Seg(2, 86, 92, 0, ""), Seg(3, 92, 98, 0, ""),
        Seg(4, 97, 99, 5)},
       1,
       100,
       {{1, 80, 86, 0, 6, 1}, {2, 86, 92, 6, 6, 1}, {3, 92, 98, 12, 6, 1}}},
      {"speech past the source's end before the cursor is cut to the end with LastHandle 2",
       {Seg(100, 200, 210, 0, ""), Seg(1, 80, 86, 0, ""), Seg(2, 86, 92, 0, ""), Seg(3, 92, 98, 0, ""),
        Seg(4, 97, 99, 5)},
       2,
       100,
       {{1, 80, 86, 0, 6, 1}, {2, 86, 92, 6, 6, 1}, {3, 92, 98, 12, 6, 1}, {4, 98, 100, 18, 5, 0}}},
      {"speech past the source's end is shifted back when that stays after the cursor",
       {Seg(100, 200, 210, 0, ""), Seg(1, 80, 85, 0, ""), Seg(2, 85, 90, 0, ""), Seg(3, 96, 99, 5)},
       1,
       100,
       {{1, 80, 85, 0, 5, 1}, {2, 85, 90, 5, 5, 1}, {3, 95, 100, 10, 5, 0}}},
      {"an opening segment past the source's end is shifted back, whatever the cursor",
       {Seg(1, 0, 10, 0, ""), Seg(2, 7, 9, 5)},
       1,
       10,
       {{1, 0, 10, 0, 10, 1}, {2, 5, 10, 10, 5, 0}}},
      {"an original-sound clip under a second is dropped, a narrated one is kept",
       {Seg(1, 0, 0.5, 0, ""), Seg(2, 5, 5.5, 0)},
       1,
       60,
       {{2, 5, 5.5, 0, 0.5, 0}}},
      {"segments without a range are removed and still counted as positions",
       {Seg(1, 0, 0, 3), Seg(2, 0, 10, 4), Seg(3, 0, 0, 0, "")},
       1,
       60,
       {{2, 0, 4, 0, 4, 0}}},
      {"an empty narration with ost 0 becomes original sound",
       {Seg(1, 0, 10, 6, "", 0)},
       1,
       60,
       {{1, 0, 10, 0, 10, 1}}},
      {"ranges, cursor and speech are rounded to milliseconds; the timeline is not",
       {Seg(1, 0, 2, 2.0004), Seg(2, 2.0004, 9, 3.3333)},
       1,
       60,
       {{1, 0, 2, 0, 2, 0}, {2, 2, 5.333, 2.0004, 3.333, 0}}},
      {"a main segment ending at or before the cursor is dropped",
       {Seg(1, 100, 110, 4), Seg(2, 50, 60, 3), Seg(3, 60, 70, 3), Seg(4, 70, 80, 3), Seg(5, 65, 68, 2)},
       1,
       200,
       {{1, 100, 104, 0, 4, 0}, {2, 50, 53, 4, 3, 0}, {3, 60, 63, 7, 3, 0}, {4, 70, 73, 10, 3, 0}}},
      {"a narrated main segment without speech inside the previous clip keeps its length",
       {Seg(1, 100, 110, 4), Seg(2, 50, 60, 3), Seg(3, 60, 70, 3), Seg(4, 70, 80, 3), Seg(5, 72, 76, 0)},
       1,
       200,
       {{1, 100, 104, 0, 4, 0}, {2, 50, 53, 4, 3, 0}, {3, 60, 63, 7, 3, 0}, {4, 70, 73, 10, 3, 0},
        {5, 73, 77, 13, 4, 0}}},
      {"a start past the source's end is dropped",
       {Seg(1, 70, 80, 0, "")},
       1,
       60,
       {}},
      {"speech longer than the whole source is dropped",
       {Seg(1, 0, 10, 70)},
       2,
       60,
       {}},
  };
  for (const auto& c : cases) {
    // A copy, because the call edits its list and the cases are const.
    auto segments = c.segments;
    narrate::ParseStartAndEndTime(segments, c.lastHandle, c.source);
    ExpectKept(segments, c.kept, c.name);
  }
}

TEST(ParseStartAndEndTime, KeepsTheOtherFieldsOfKeptSegments) {
  auto segment = Seg(7, 1, 5, 2.5, "你好");
  segment.SpeechDir = "/t/speech/a_7.mp3";
  segment.TaskID = 42;
  std::vector<NarrateSegment> segments{segment};
  narrate::ParseStartAndEndTime(segments, 1, 60);
  ASSERT_EQ(segments.size(), 1u);
  EXPECT_EQ(segments[0].SpeechDir, "/t/speech/a_7.mp3");
  EXPECT_EQ(segments[0].Narration, "你好");
  EXPECT_EQ(segments[0].TaskID, 42);
  // The scripted range survives the step; the range to cut goes into ClipStart and ClipEnd.
  EXPECT_EQ(segments[0].Start, 1);
  EXPECT_EQ(segments[0].End, 5);
}

// Top and height are percentages of the picture height: 80 and 10 of 1080 give 864 and 108. Each
// is cut to whole pixels by itself, so 85 and 15 of 719 give 611 and 107, which add up to 718.
TEST(SegmentRequest, TurnsTheBlurBandIntoPixels) {
  struct Case {
    int blur;
    int top;
    int height;
    int64_t videoHeight;
    narrate::BlurBand band;
  };
  const Case cases[] = {
      {1, 80, 10, 1080, {864, 108}},
      {1, 33, 7, 1000, {330, 70}},
      {1, 85, 15, 719, {611, 107}},  // 611.15 and 107.85 cut toward zero
      {1, 80, 10, 0, {80, 10}},      // unknown height: figures pass unchanged
      {0, 80, 10, 1080, {80, 10}},   // blur off
  };
  for (const auto& c : cases) {
    types::Subtitle style;
    style.Blur = c.blur;
    style.BlurTop = c.top;
    style.BlurHeight = c.height;
    EXPECT_EQ(narrate::ComputeBlurBand(style, c.videoHeight), c.band) << c.top << "/" << c.videoHeight;
  }
}

TEST(SegmentRequest, FillsTheClipRequest) {
  types::NarrateTask task;
  task.Video = types::Material{1, 0, "", "/v/source.mp4", 0};
  // The speech volume is read from this JSON text.
  task.VoiceDeploy = R"({"volume": 70})";
  const types::Subtitle style = BandBlurred();
  duration::VideoInfo info;
  info.H = 1080;

  auto narrated = Seg(9, 10, 20, 4);
  // The clip range differs from the scripted 10 to 20, so the checks on Start and End show which
  // of the two is used.
  narrated.ClipStart = 10;
  narrated.ClipEnd = 14;
  narrated.SpeechDir = "/t/speech/x_9.mp3";
  auto request = narrate::MakeClipRequest(task, narrated, style, info, "/t/segment/temp/9.mp4");
  EXPECT_EQ(request.ID, 9);
  // Service paths reach the tools as local-file inputs only.
  EXPECT_EQ(request.Source, "file:/v/source.mp4");
  EXPECT_EQ(request.Output, "/t/segment/temp/9.mp4");
  EXPECT_EQ(request.Start, 10);
  EXPECT_EQ(request.End, 14);
  EXPECT_EQ(request.Blur, 1);
  EXPECT_EQ(request.BlurTop, 864);
  EXPECT_EQ(request.BlurHeight, 108);
  EXPECT_EQ(request.Speech, "file:/t/speech/x_9.mp3");
  EXPECT_EQ(request.Volume, 70);

  auto original = Seg(10, 20, 30, 0, "", 1);
  // A speech file left on an original-sound segment must not reach the request; neither it nor a
  // volume is passed on.
  original.SpeechDir = "/t/speech/old.mp3";
  auto plain = narrate::MakeClipRequest(task, original, style, info, "/o.mp4");
  EXPECT_EQ(plain.Blur, 0);
  // The band is still converted to pixels. Blur being 0 is what turns it off for original sound.
  EXPECT_EQ(plain.BlurTop, 864);
  EXPECT_EQ(plain.Speech, std::nullopt);
  EXPECT_EQ(plain.Volume, std::nullopt);

  // An empty text, text that is not JSON and a volume that is not a number all give a request
  // without a volume, not an error.
  for (const char* deploy : {"", "not json", R"({"volume":"loud"})"}) {
    task.VoiceDeploy = deploy;
    EXPECT_EQ(narrate::MakeClipRequest(task, narrated, style, info, "/o.mp4").Volume, std::nullopt) << deploy;
  }
  task.Video.reset();
  // Without a video the source stays empty and does not become a bare file: prefix.
  EXPECT_EQ(narrate::MakeClipRequest(task, narrated, style, info, "/o.mp4").Source, "");
}

TEST(SegmentRequest, HoldsTheLastFrameOnlyForTheFinalSegmentWithLastHandle2) {
  auto segment = Seg(1, 98, 99, 5);
  segment.ClipStart = 98;
  segment.ClipEnd = 100;
  // The clip shows 98 to 100, which is 2 s, and the speech lasts 5 s, so the last frame is held
  // for the other 3.
  EXPECT_EQ(narrate::FreezeFrameExtra(segment, 2, true), 3.0);
  // For a segment that is not the final one nothing is held, even though its speech is just as
  // long.
  EXPECT_EQ(narrate::FreezeFrameExtra(segment, 2, false), std::nullopt);
  EXPECT_EQ(narrate::FreezeFrameExtra(segment, 1, true), std::nullopt);
  segment.AudioDuration = 2;  // speech fits the picture
  EXPECT_EQ(narrate::FreezeFrameExtra(segment, 2, true), std::nullopt);
  segment.AudioDuration = 0;
  EXPECT_EQ(narrate::FreezeFrameExtra(segment, 2, true), std::nullopt);
}

// The counts follow from 30 pictures a second: 1.5 s gives 45 and 2 s gives 60. The original-sound
// range is about 2.222 s long, or 66.7 pictures, which rounds to 67. A clip of 0.001 s would round
// to none, so the minimum of one applies.
TEST(SegmentRequest, GivesTheSegmentItsLengthInPictures) {
  struct Case {
    const char* name;
    double clipStart;
    double clipEnd;
    double speech;
    int ost;
    int lastHandle;
    bool last;
    int64_t frames;
  };
  std::vector<Case> cases{
      {"shorter speech ends the segment", 10, 12, 1.5, 0, 1, false, 45},
      {"longer speech is cut at the range", 10, 12, 3, 0, 1, false, 60},
      {"the final segment holds its last frame for its speech", 98, 100, 5, 0, 2, true, 150},
      {"original sound: the range to whole milliseconds", 1.2345, 3.4567, 0, 1, 1, false, 67},
      {"no picture is shorter than one", 5, 5.001, 0, 1, 1, false, 1},
  };
  for (const Case& c : cases) {
    NarrateSegment segment = Seg(1, c.clipStart, c.clipEnd, c.speech, c.ost == 1 ? "" : "text", c.ost);
    segment.ClipStart = c.clipStart;
    segment.ClipEnd = c.clipEnd;
    // Speech shortens or extends a segment only if there is a file to play. The last check has a
    // speech length of 1.5 s but no file, and gets the 60 pictures of its 2 s range.
    if (c.ost == 0) segment.SpeechDir = "/s/1.wav";
    EXPECT_EQ(narrate::SegmentFrames(segment, c.lastHandle, c.last), c.frames) << c.name;
  }
  NarrateSegment unspoken = Seg(1, 10, 12, 1.5);  // narrated, but no speech file
  unspoken.ClipStart = 10;
  unspoken.ClipEnd = 12;
  EXPECT_EQ(narrate::SegmentFrames(unspoken, 1, false), 60);
}

TEST(SegmentRequest, PlansTheSegmentStraightFromTheSource) {
  types::NarrateTask task;
  task.LastHandle = 2;
  // Video is optional, so it has to be created before its path can be set.
  task.Video.emplace();
  task.Video->Path = "/v/film.mp4";
  const types::Subtitle style = BandBlurred();
  duration::VideoInfo info;
  info.H = 1080;

  NarrateSegment narrated = Seg(1, 98, 99, 5);
  narrated.ClipStart = 98;
  narrated.ClipEnd = 100;
  narrated.SpeechDir = "/s/1.wav";
  narrated.TempPath = "/w/temp/segment/1.mp4";
  // The first flag marks the final segment. Together with LastHandle 2 it gives 5 s of speech 150
  // pictures, where the 2 s range alone would give 60. The second flag matters for original sound
  // below: it chooses between the source's own sound and silence.
  clip::SourceSegment planned = narrate::PlanSourceSegment(task, narrated, style, info, true, true);
  EXPECT_EQ(planned.range.Source, "file:/v/film.mp4");
  EXPECT_EQ(planned.range.Start, 98);
  EXPECT_EQ(planned.range.End, 100);
  EXPECT_EQ(planned.range.BlurTop, 864);
  EXPECT_EQ(planned.range.BlurHeight, 108);
  EXPECT_EQ(planned.frames, 150);
  EXPECT_EQ(planned.sound, clip::SegmentSound::kFile);
  // The sound comes from the segment's TempPath, not from the speech file in SpeechDir.
  EXPECT_EQ(planned.soundFile, "file:/w/temp/segment/1.mp4");

  NarrateSegment original = Seg(2, 10, 12, 0, "", 1);
  original.ClipStart = 10;
  original.ClipEnd = 12;
  planned = narrate::PlanSourceSegment(task, original, style, info, false, true);
  EXPECT_EQ(planned.range.Blur, 0) << "the source's own sound goes with its own subtitles";
  EXPECT_EQ(planned.sound, clip::SegmentSound::kSource);
  EXPECT_EQ(narrate::PlanSourceSegment(task, original, style, info, false, false).sound,
            clip::SegmentSound::kSilence);
}

}  // namespace

