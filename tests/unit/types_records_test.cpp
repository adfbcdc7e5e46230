/*
 * Checks how JSON texts become the application's record types and how the records turn back into
 * JSON. util::Decode takes text and gives either a record or an error with a message, so each test
 * asserts success before it reads the value. One large bundle serves both the field-by-field
 * decoding test and the round trip; small inline texts cover null, missing and mistyped values.
 * The key spellings and error texts are compared literally, so renaming a key or rewording a
 * message fails here.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/types/json.h"
#include "common/util/json_fields.h"

namespace {

using nlohmann::json;

// Almost every value is non-zero, so a key that is not read shows up as a zero value. The unknown
// keys "futurekey" and "somethingnew" must be ignored, and the second segment has only an id, to
// show what missing keys leave behind. In this raw string the backslashes belong to the JSON:
// "subtitle" and "voicedeploy" are strings that themselves contain JSON.
const char* kBundle = R"({
  "task": {"id": 42, "userid": 7, "videoid": 9, "target": 3, "plan": 1,
           "describe": "d", "introduce": "i", "status": "GENOK", "message": "m",
           "subtitle": "{\"font\":\"Noto\"}", "voicetype": 2, "voiceid": 11,
           "voicerate": 1.25, "volume": 80, "pitch": 0.5, "emotion": "happy",
           "voicedeploy": "{\"clone_name\":\"me\"}", "bgm": "/m/bgm.mp3",
           "bgmvolume": 20, "lasthandle": 2, "width": 1080, "height": 1920,
           "path": "/out/x.mp4", "created_at": "2026-01-02 03:04:05",
           "video": {"id": 5, "type": 1, "remarks": "trip/day1.mov", "path": "/v/day1.mov", "status": 2}},
  "segment": [
    {"id": 100, "userid": 7, "taskid": 42, "narration": "你好", "duration": 3,
     "speech": "s", "speechdir": "/t/a.mp3", "ost": 0, "start": 1.5, "end": 4,
     "clipstart": 1.5, "clipend": 4.25, "newstart": 0, "temppath": "/t/100.mp4",
     "audioduration": 2.75, "futurekey": [1, 2]},
    {"id": 101}
  ],
  "voice": {"id": 3, "pt": 1, "model": "m", "name": "n", "voice": "key", "emotion": "e", "demo": "http://x/d.mp3"},
  "somethingnew": {"a": 1}
})";

TEST(NarrationRecords, DecodesEveryKeyOfTheBundle) {
  auto bundle = util::Decode<types::ClipNarrate>(kBundle);
  ASSERT_TRUE(bundle) << bundle.error().message;

  const auto& task = bundle->Task;
  EXPECT_EQ(task.ID, 42);
  EXPECT_EQ(task.Userid, 7);
  EXPECT_EQ(task.VideoId, 9);
  EXPECT_EQ(task.Target, 3);
  EXPECT_EQ(task.Plan, 1);
  EXPECT_EQ(task.Describe, "d");
  EXPECT_EQ(task.Introduce, "i");
  EXPECT_EQ(task.Status, "GENOK");
  EXPECT_EQ(task.Message, "m");
  // Decoding undoes one level of escaping and stops there: the field keeps the inner JSON as text,
  // which takes a second Decode into types::Subtitle.
  EXPECT_EQ(task.Subtitle, R"({"font":"Noto"})");
  EXPECT_EQ(task.VoiceType, 2);
  EXPECT_EQ(task.VoiceID, 11);
  // Exact comparison is sound for the fractions in the bundle, such as 1.25, 0.5 and 2.75, because
  // binary floating point holds them without rounding.
  EXPECT_EQ(task.VoiceRate, 1.25);
  EXPECT_EQ(task.Volume, 80);
  EXPECT_EQ(task.Pitch, 0.5);
  EXPECT_EQ(task.Emotion, "happy");
  EXPECT_EQ(task.VoiceDeploy, R"({"clone_name":"me"})");
  EXPECT_EQ(task.Bgm, "/m/bgm.mp3");
  EXPECT_EQ(task.BgmVolume, 20);
  EXPECT_EQ(task.LastHandle, 2);
  EXPECT_EQ(task.Width, 1080);
  EXPECT_EQ(task.Height, 1920);
  EXPECT_EQ(task.Path, "/out/x.mp4");
  EXPECT_EQ(task.CreatedAt, "2026-01-02 03:04:05");
  ASSERT_TRUE(task.Video.has_value());
  EXPECT_EQ(*task.Video, (types::Material{5, 1, "trip/day1.mov", "/v/day1.mov", 2}));

  ASSERT_EQ(bundle->Segment.size(), 2u);
  const auto& first = bundle->Segment[0];
  EXPECT_EQ(first.ID, 100);
  EXPECT_EQ(first.Userid, 7);
  EXPECT_EQ(first.TaskID, 42);
  EXPECT_EQ(first.Narration, "你好");
  EXPECT_EQ(first.Duration, 3);
  EXPECT_EQ(first.Speech, "s");
  EXPECT_EQ(first.SpeechDir, "/t/a.mp3");
  EXPECT_EQ(first.OST, 0);
  EXPECT_EQ(first.Start, 1.5);
  EXPECT_EQ(first.End, 4);
  EXPECT_EQ(first.ClipStart, 1.5);
  EXPECT_EQ(first.ClipEnd, 4.25);
  EXPECT_EQ(first.NewStart, 0);
  EXPECT_EQ(first.TempPath, "/t/100.mp4");
  EXPECT_EQ(first.AudioDuration, 2.75);
  // Missing keys leave zero values.
  types::NarrateSegment bare;
  bare.ID = 101;
  EXPECT_EQ(bundle->Segment[1], bare);

  ASSERT_TRUE(bundle->Voice.has_value());
  EXPECT_EQ(*bundle->Voice, (types::Voice{3, 1, "m", "n", "key", "e", "http://x/d.mp3"}));
}

TEST(NarrationRecords, NullOrMissingPartsAreAbsent) {
  struct Case {
    const char* text;
    bool hasVoice;
    bool hasVideo;
  };
  // An empty object counts as present and null does not: "voice": {} gives an engaged optional
  // full of defaults, while "voice": null gives the same result as leaving the key out. A null
  // segment list becomes an empty vector, not an error.
  const Case cases[] = {
      {R"({"task": {"id": 1, "video": null}, "segment": null, "voice": null})", false, false},
      {R"({"task": {"id": 1}})", false, false},
      {R"({"task": {"id": 1, "video": {}}, "voice": {}})", true, true},
  };
  for (const auto& c : cases) {
    auto bundle = util::Decode<types::ClipNarrate>(c.text);
    ASSERT_TRUE(bundle) << c.text << ": " << bundle.error().message;
    EXPECT_EQ(bundle->Task.ID, 1) << c.text;
    EXPECT_TRUE(bundle->Segment.empty()) << c.text;
    EXPECT_EQ(bundle->Voice.has_value(), c.hasVoice) << c.text;
    EXPECT_EQ(bundle->Task.Video.has_value(), c.hasVideo) << c.text;
  }
}

TEST(NarrationRecords, SettingsTextsDecodeWithTheirOwnKeys) {
  // Keys match by exact case. The text holds both "positionY" and "positiony", and the expected
  // 12.5 shows that the 99 under the lowercase key is ignored, even though it comes later.
  auto style = util::Decode<types::Subtitle>(
      R"({"font":"Noto","fontsize":60,"position":"customize","positionY":12.5,"positiony":99,
          "color":"#fff","stroke_color":"#000","stroke_width":2,"bg_color":"transparent",
          "blur":1,"blurtop":80,"blurheight":10})");
  ASSERT_TRUE(style) << style.error().message;
  EXPECT_EQ(*style, (types::Subtitle{"Noto", 60, "customize", 12.5, "#fff", "#000", 2, "transparent", 1, 80, 10}));

  auto deploy = util::Decode<types::VoiceDeploy>(
      R"({"clone_name":"me","spk_audio":"a","emo_audio":"b","speed":"1","pitch":"2","voicerate":1.5,"volume":70,"emotion":"c"})");
  ASSERT_TRUE(deploy) << deploy.error().message;
  EXPECT_EQ(*deploy, (types::VoiceDeploy{"me", "a", "b", "1", "2", 1.5, 70, "c"}));
}

TEST(NarrationRecords, BadInputIsAnErrorValueThatNamesTheField) {
  struct Case {
    const char* text;
    const char* error;
  };
  // Numbers are never bent to fit: 12.5 is refused for an int instead of being cut to 12, and
  // 99999999999 is refused because it exceeds the 32-bit range. The message gives the JSON kind
  // that was found, then the record, key and expected type. When the whole text has the wrong
  // shape, as with [1,2], there is no field to name.
  const Case cases[] = {
      {R"({"fontsize":"big"})", "json: cannot unmarshal string into field Subtitle.fontsize of type int"},
      {R"({"fontsize":true})", "json: cannot unmarshal bool into field Subtitle.fontsize of type int"},
      {R"({"fontsize":12.5})", "json: cannot unmarshal number into field Subtitle.fontsize of type int"},
      {R"({"fontsize":99999999999})", "json: cannot unmarshal number into field Subtitle.fontsize of type int"},
      {R"({"font":5})", "json: cannot unmarshal number into field Subtitle.font of type string"},
      {R"({"positionY":"1"})", "json: cannot unmarshal string into field Subtitle.positionY of type float64"},
      {R"([1,2])", "json: cannot unmarshal array into Subtitle"},
  };
  for (const auto& c : cases) {
    auto style = util::Decode<types::Subtitle>(c.text);
    ASSERT_FALSE(style) << c.text;
    EXPECT_EQ(style.error().message, c.error) << c.text;
  }

  // The error names the innermost record and key, NarrateSegment.start, without the list it sits
  // in or the index of the bad element.
  auto nested = util::Decode<types::ClipNarrate>(R"({"segment":[{"id":1},{"start":"0"}]})");
  ASSERT_FALSE(nested);
  EXPECT_EQ(nested.error().message, "json: cannot unmarshal string into field NarrateSegment.start of type float64");

  auto notArray = util::Decode<types::ClipNarrate>(R"({"segment":{}})");
  ASSERT_FALSE(notArray);
  EXPECT_EQ(notArray.error().message, "json: cannot unmarshal object into field ClipNarrate.segment of type array");

  // Text that does not parse at all must also come back as an error value. Its message carries the
  // common "json: " prefix, without the "[json.exception" tag that nlohmann puts in its own
  // messages.
  for (const char* text : {"", "not json", "{\"font\":"}) {
    auto style = util::Decode<types::Subtitle>(text);
    ASSERT_FALSE(style) << text;
    EXPECT_TRUE(style.error().message.starts_with("json: ")) << style.error().message;
    EXPECT_EQ(style.error().message.find("[json.exception"), std::string::npos) << style.error().message;
  }
}

TEST(NarrationRecords, EncodesWithTheSameKeys) {
  auto bundle = util::Decode<types::ClipNarrate>(kBundle);
  ASSERT_TRUE(bundle) << bundle.error().message;
  json encoded = *bundle;

  // DecodeValue takes the JSON value directly, so the round trip involves no text.
  auto again = util::DecodeValue<types::ClipNarrate>(encoded);
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(*again, *bundle);

  // On a non-const json, operator[] inserts null for a missing key, so a misspelt key fails the
  // comparison instead of throwing as at() would.
  EXPECT_EQ(encoded["task"]["created_at"], "2026-01-02 03:04:05");
  EXPECT_EQ(encoded["segment"][0]["audioduration"], 2.75);
  EXPECT_EQ(encoded["voice"]["voice"], "key");

  types::Subtitle offset;
  offset.PositionY = 3;
  json style = offset;
  EXPECT_EQ(style["positionY"], 3.0);
  EXPECT_FALSE(style.contains("positiony"));
  EXPECT_TRUE(style.contains("stroke_color"));
  EXPECT_TRUE(json(types::VoiceDeploy{}).contains("clone_name"));
}

TEST(NarrationRecords, AbsentPartsEncodeAsNullAndEmptyMaterialTextsAreLeftOut) {
  json bundle = types::ClipNarrate{};
  EXPECT_TRUE(bundle.at("voice").is_null());
  EXPECT_TRUE(bundle.at("task").at("video").is_null());
  EXPECT_TRUE(bundle.at("segment").is_array());

  // Only the empty strings are dropped; type and status stay even when they are 0. Key order does
  // not matter when two json objects are compared.
  json bare = types::Material{5, 0, "", "", 0};
  EXPECT_EQ(bare, json::parse(R"({"id":5,"type":0,"status":0})"));
  json labelled = types::Material{5, 0, "r", "/p", 0};
  EXPECT_EQ(labelled, json::parse(R"({"id":5,"type":0,"remarks":"r","path":"/p","status":0})"));
}

}  // namespace
