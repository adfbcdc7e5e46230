/*
 * Checks how a draft is built and turned into XML, with all facts about the media handed in as
 * values. BuildJianYingDraft lays the segments end to end on a timeline and returns a structure,
 * and EncodeDraft writes that as text. Two tests compare the whole document, so attribute order,
 * indentation and empty elements are part of the expected result; two others look into the
 * structure itself. The remaining tests cover the helpers for escaping, nesting and file names.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/narrate/draft.h"
#include "app/narrate/xml_writer.h"

namespace {

using types::NarrateSegment;

// Sets the scripted range and the speech length in seconds. An ost of 0 means narrated and 1 means
// original sound.
NarrateSegment DraftSeg(double start, double end, std::string narration, std::string speech, double audio, int ost = 0) {
  NarrateSegment segment;
  segment.Start = start;
  segment.End = end;
  segment.Narration = std::move(narration);
  segment.SpeechDir = std::move(speech);
  segment.AudioDuration = audio;
  segment.OST = ost;
  return segment;
}

// A task of three kept segments (one of them original sound) and one
// without a range, with music and a 125.9-second source.
struct Fixture {
  types::NarrateTask task;
  std::vector<NarrateSegment> segments;
  // Points at task and segments in this same object. A copied Fixture would still point into the
  // one it was copied from, so tests change theirs in place.
  narrate::DraftInputs inputs;

  Fixture() {
    task.ID = 42;
    task.Volume = 30;
    task.BgmVolume = 20;
    task.Bgm = "/m/bgm.mp3";
    task.Video = types::Material{5, 0, "", "/v/my film.mp4", 0};
    // The ranges that count last 4.5, 2 and 3.25 s, which makes a timeline of 9.75 s. The second
    // segment carries a speech file although it is original sound, to show that the file is
    // ignored.
    segments = {DraftSeg(0, 4.5, "He said \"hi\" & <left>", "/t/speech/a_1.mp3", 4.2),
                DraftSeg(10, 12, "", "/t/speech/old.mp3", 2, 1), DraftSeg(12, 15.25, "你好", "/t/speech/b_3.mp3", 3.1),
                DraftSeg(0, 0, "unplaced", "/t/speech/c.mp3", 1)};
    inputs.task = &task;
    inputs.segments = &segments;
    inputs.hasStyle = true;
    // The fraction is there to be cut: the source's entry says 125, in whole seconds, while the
    // other durations are in milliseconds.
    inputs.sourceDuration = 125.9;
    inputs.bgmExists = true;
    // A fixed time lets the whole document be compared as text.
    inputs.createTime = 1700000000;
  }
};

// Each segment starts where the one before it ends: 0, then 4500, then 4500 + 2000 = 6500.
// in_point and out_point keep the position in the source, so the second runs from 10000 to 12000
// there. Ids use the index in the input, not a running count, hence audio_0 and audio_2 with no
// audio_1. Speech takes its own length, 4200 under a picture of 4500, and the music runs for all
// 9750.
TEST(EditorDraft, WritesTheWholeDocument) {
  Fixture f;
  const char* expected =
      R"(<Project name="解说视频_42" version="1.0" create_time="1700000000" canvas_ratio="16:9" canvas_width="1920" canvas_height="1080">
  <Materials>
    <Material id="video_main" name="my film.mp4" path="/v/my film.mp4" duration="125" width="1920" height="1080" type="video"></Material>
    <Audio id="audio_0" name="解说音频_0" path="/t/speech/a_1.mp3" duration="4200" type="audio"></Audio>
    <Audio id="audio_2" name="解说音频_2" path="/t/speech/b_3.mp3" duration="3100" type="audio"></Audio>
    <Audio id="bgm_main" name="背景音乐" path="/m/bgm.mp3" duration="9750" type="audio"></Audio>
    <Subtitle id="subtitle_0" text="He said &#34;hi&#34; &amp; &lt;left&gt;" duration="4500" start="0"></Subtitle>
    <Subtitle id="subtitle_2" text="你好" duration="3250" start="6500"></Subtitle>
  </Materials>
  <Tracks>
    <VideoTrack>
      <Segment material_id="video_main" start="0" duration="4500" in_point="0" out_point="4500"></Segment>
      <Segment material_id="video_main" start="4500" duration="2000" in_point="10000" out_point="12000"></Segment>
      <Segment material_id="video_main" start="6500" duration="3250" in_point="12000" out_point="15250"></Segment>
    </VideoTrack>
    <AudioTrack>
      <Segment material_id="audio_0" start="0" duration="4200" in_point="0" out_point="4200" volume="30"></Segment>
      <Segment material_id="audio_2" start="6500" duration="3100" in_point="0" out_point="3100" volume="30"></Segment>
      <Segment material_id="bgm_main" start="0" duration="9750" in_point="0" out_point="9750" volume="20"></Segment>
    </AudioTrack>
  </Tracks>
</Project>)";
  EXPECT_EQ(narrate::EncodeDraft(narrate::BuildJianYingDraft(f.inputs)), expected);
}

TEST(EditorDraft, AnEmptyDraftStillHasBothTracks) {
  types::NarrateTask task;
  task.ID = 7;
  // A size given by the task replaces the 1920 by 1080 canvas, and the ratio is then written from
  // the raw figures, as 1080:1920 and not reduced to 9:16.
  task.Width = 1080;
  task.Height = 1920;
  // A music path alone adds nothing, because bgmExists has not been set to true.
  task.Bgm = "/m/missing.mp3";
  std::vector<NarrateSegment> segments;
  narrate::DraftInputs inputs;
  inputs.task = &task;
  inputs.segments = &segments;
  inputs.createTime = 5;
  const char* expected =
      R"(<Project name="解说视频_7" version="1.0" create_time="5" canvas_ratio="1080:1920" canvas_width="1080" canvas_height="1920">
  <Materials></Materials>
  <Tracks>
    <VideoTrack></VideoTrack>
    <AudioTrack></AudioTrack>
  </Tracks>
</Project>)";
  EXPECT_EQ(narrate::EncodeDraft(narrate::BuildJianYingDraft(inputs)), expected);
}

TEST(EditorDraft, ASubtitleScriptReplacesThePerSegmentSubtitles) {
  Fixture f;
  // The builder takes the file name from this path and lets a single entry cover the whole
  // timeline, 4500 + 2000 + 3250 = 9750.
  f.inputs.script = "/work/temp/subtitle/42.ass";
  auto draft = narrate::BuildJianYingDraft(f.inputs);
  ASSERT_EQ(draft.Materials.Subtitles.size(), 1u);
  const auto& file = draft.Materials.Subtitles[0];
  EXPECT_EQ(file.ID, "subtitle_file");
  EXPECT_EQ(file.Text, "42.ass");
  EXPECT_EQ(file.Duration, 9750);
  EXPECT_EQ(file.Start, 0);
}

TEST(EditorDraft, WithoutAStyleOrMusicOrSourceThoseEntriesAreLeftOut) {
  Fixture f;
  f.inputs.hasStyle = false;
  f.inputs.bgmExists = false;
  f.inputs.sourceDuration.reset();
  auto draft = narrate::BuildJianYingDraft(f.inputs);
  EXPECT_TRUE(draft.Materials.Subtitles.empty());
  EXPECT_FALSE(draft.Materials.Video.has_value());
  ASSERT_EQ(draft.Materials.Audios.size(), 2u);
  // The speech of the third segment keeps its index even though it is now the last entry.
  EXPECT_EQ(draft.Materials.Audios[1].ID, "audio_2");
  ASSERT_EQ(draft.Tracks.AudioTrack.size(), 2u);
  // Without a known source length the source's material is left out, but the three picture
  // segments stay on the track.
  EXPECT_EQ(draft.Tracks.VideoTrack.size(), 3u);
}

// The input is treated as plain text, so an ampersand is escaped even when it already begins a
// reference. Tabs and line breaks become references because an XML parser turns raw ones inside an
// attribute into spaces.
TEST(XmlWriter, EscapesAttributeValuesWithCharacterReferences) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {R"(a"b'c)", "a&#34;b&#39;c"},
      {"x & y < z > w", "x &amp; y &lt; z &gt; w"},
      {"tab\tline\nreturn\r", "tab&#x9;line&#xA;return&#xD;"},
      {"中文字幕", "中文字幕"},
      {"&amp;", "&amp;amp;"},
  };
  for (const auto& c : cases) EXPECT_EQ(narrate::EscapeXml(c.in), c.out) << c.in;
}

TEST(XmlWriter, IndentsNestedElementsByTwoSpaces) {
  // The attributes are given as z before a to show that they are written in the order given, not
  // sorted. An element without children gets a start and an end tag on one line, and no line break
  // follows the root.
  narrate::XmlElement root{"A", {{"z", "1"}, {"a", "2"}}, {{"B", {}, {{"C", {{"k", "v"}}, {}}}}, {"D", {}, {}}}};
  EXPECT_EQ(narrate::WriteXml(root), "<A z=\"1\" a=\"2\">\n  <B>\n    <C k=\"v\"></C>\n  </B>\n  <D></D>\n</A>");
}

// Slashes at the end are dropped before the last part is taken, so /a/b/ gives b. A path made of
// slashes alone gives one slash, and an empty path stays empty.
TEST(LastPathElement, TakesThePartAfterTheLastSlash) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {{"/v/my film.mp4", "my film.mp4"}, {"film.mp4", "film.mp4"}, {"/a/b/", "b"},
                        {"/", "/"},                        {"///", "/"},             {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(narrate::LastPathElement(c.in), c.out) << c.in;
}

}  // namespace
