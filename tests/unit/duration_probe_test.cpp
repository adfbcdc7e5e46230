// Reading ffprobe's answers: the number rule, the frame-rate rule and the
// error texts of malformed or incomplete answers.

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "app/duration/numbers.h"
#include "app/duration/probe.h"

namespace {

using nlohmann::json;

// JSON numbers lose their fraction toward zero, so 1919.9 gives 1919 and -2.7 gives -2. Text
// counts only when all of it is a whole number, with a plus sign allowed; "19.5" therefore gives
// 0, as do null, arrays and booleans.
TEST(NumberField, FollowsTheNumberRule) {
  struct Case {
    json value;
    int64_t expected;
  } cases[] = {
      {1920, 1920},      {json(1919.9), 1919}, {json(-2.7), -2},     {"1920", 1920}, {"N/A", 0},
      {"19.5", 0},       {json(), 0},          {json::array(), 0},   {true, 0},      {"+48000", 48000},
  };
  for (const Case& c : cases) EXPECT_EQ(duration::NumberField(c.value), c.expected) << c.value.dump();
}

// A rate is a numerator over a denominator, 30000/1001 being about 29.97, or a plain number such
// as "25". A zero or negative denominator gives 0 instead of infinity or a negative rate, and so
// does text that cannot be read.
TEST(ParseFrameRate, FollowsTheFrameRateRule) {
  struct Case {
    const char* text;
    double expected;
  } cases[] = {
      {"30000/1001", 30000.0 / 1001}, {"25/1", 25}, {"0/0", 0}, {"1/0", 0}, {"a/b/c", 0},
      {"25", 25},                     {"x", 0},     {"x/2", 0}, {"", 0},    {"50/-1", 0},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(duration::ParseFrameRate(c.text), c.expected) << c.text;
}

// The whole text has to be the number: a trailing unit, a leading space or a second sign is
// refused. Unlike NumberField, failure is reported as an error that quotes the text, so callers
// can tell it from a real 0.
TEST(ParseReal, RefusesWhatIsNotANumber) {
  EXPECT_EQ(*duration::ParseReal("2.5"), 2.5);
  EXPECT_EQ(*duration::ParseReal("+1e3"), 1000);
  for (const char* text : {"N/A", "", "2.5s", " 2", "+-1"}) {
    auto parsed = duration::ParseReal(text);
    ASSERT_FALSE(parsed) << text;
    // The std::string starts the chain because two C strings cannot be joined with +.
    EXPECT_EQ(parsed.error().message, std::string("parsing \"") + text + "\": invalid syntax");
  }
}

// Bits are divided by 1000 and cut, not rounded: 128999 gives 128. Unreadable or empty text gives
// 0.
TEST(KilobitsPerSecond, DropsTheRemainder) {
  EXPECT_EQ(duration::KilobitsPerSecond("128000"), 128);
  EXPECT_EQ(duration::KilobitsPerSecond("128999"), 128);
  EXPECT_EQ(duration::KilobitsPerSecond("N/A"), 0);
  EXPECT_EQ(duration::KilobitsPerSecond(""), 0);
}

// Builds the answer as text, so each test also runs the JSON parsing. A brace list of pairs that
// start with a string becomes an object, which is why callers wrap their streams in json::array.
std::string Answer(json streams, json format) { return json{{"streams", streams}, {"format", format}}.dump(); }

TEST(ParseVideoMediaInfo, TakesTheFirstStreamOfEachType) {
  // The later mp3 and hevc streams would show up in the result if they replaced the first of their
  // type. Width comes as text and height as a fraction on purpose, since both must pass the number
  // rule; the video bit rate 2500999 becomes 2500.
  json streams = json::array({
      {{"codec_type", "audio"}, {"codec_name", "aac"}, {"sample_rate", "44100"}, {"channels", 2},
       {"sample_fmt", "fltp"}, {"bit_rate", "128000"}},
      {{"codec_type", "video"}, {"codec_name", "h264"}, {"width", "1920"}, {"height", 1080.0},
       {"r_frame_rate", "30000/1001"}, {"pix_fmt", "yuv420p"}, {"bit_rate", "2500999"}},
      {{"codec_type", "audio"}, {"codec_name", "mp3"}},
      {{"codec_type", "video"}, {"codec_name", "hevc"}},
  });
  auto info = duration::ParseVideoMediaInfo(Answer(streams, {{"duration", "12.5"}}));
  ASSERT_TRUE(info) << info.error().message;
  EXPECT_EQ(info->Width, 1920);
  EXPECT_EQ(info->Height, 1080);
  EXPECT_EQ(info->VideoCodec, "h264");
  EXPECT_EQ(info->PixelFormat, "yuv420p");
  EXPECT_DOUBLE_EQ(info->FrameRate, 30000.0 / 1001);
  EXPECT_EQ(info->VideoBitrate, 2500);
  EXPECT_EQ(info->Duration, 12.5);
  EXPECT_EQ(info->AudioCodec, "aac");
  EXPECT_EQ(info->AudioSampleRate, 44100);
  EXPECT_EQ(info->AudioChannels, 2);
  EXPECT_EQ(info->AudioSampleFormat, "fltp");
  EXPECT_EQ(info->AudioBitrate, 128);
}

// Values that are missing or "N/A" become 0 or empty text and the parse still succeeds, even for
// the duration, which ParseVideoInfo insists on. The lack of an audio stream is no error either.
TEST(ParseVideoMediaInfo, ToleratesMissingValues) {
  json streams = json::array({{{"codec_type", "video"}, {"width", "N/A"}, {"bit_rate", "N/A"}}});
  auto info = duration::ParseVideoMediaInfo(Answer(streams, {{"duration", "N/A"}}));
  ASSERT_TRUE(info) << info.error().message;
  EXPECT_EQ(info->Width, 0);
  EXPECT_EQ(info->VideoBitrate, 0);
  EXPECT_EQ(info->Duration, 0);
  EXPECT_EQ(info->AudioCodec, "");
  EXPECT_EQ(info->AudioSampleRate, 0);
}

// One answer is given to both parsers. An empty mediaInfoError means that ParseVideoMediaInfo must
// accept the answer that ParseVideoInfo refuses.
struct ErrorCase {
  const char* name;
  std::string answer;
  std::string videoInfoError;  // prefix of GetVideoInfo's error
  std::string mediaInfoError;  // prefix of GetVideoMediaInfo's error
};

// A valid stream, so that the duration cases can fail for their duration alone. It has to stay
// above kErrorCases, whose initializers copy it, because globals in one file are initialized from
// top to bottom.
const json kVideo = {{"codec_type", "video"}, {"width", 160}, {"height", 120}};

// The JSON errors are given only up to the colon, as the rest is the detail of the particular
// failure. WidthOfTheWrongKind shows the parsers differ: the text "160" is refused by
// ParseVideoInfo but accepted by ParseVideoMediaInfo. A duration that is a JSON number instead of
// text fails in both.
const ErrorCase kErrorCases[] = {
    {"NotJson", "Invalid data found", "解析视频信息JSON失败: ", "解析视频信息JSON失败: "},
    {"NoStreams", Answer(json::array(), {{"duration", "2"}}), "视频中没有找到任何流", "视频中没有找到任何流"},
    {"AudioOnly", Answer(json::array({{{"codec_type", "audio"}}}), {{"duration", "2"}}), "视频中没有找到视频流",
     "视频中没有找到视频流"},
    {"WidthOfTheWrongKind",
     Answer(json::array({{{"codec_type", "video"}, {"width", "160"}}}), {{"duration", "2"}}),
     "解析视频信息JSON失败: ", ""},
    {"DurationNotAText", Answer(json::array({kVideo}), {{"duration", 2}}), "解析视频信息JSON失败: ",
     "解析视频信息JSON失败: "},
    {"NoDuration", Answer(json::array({kVideo}), json::object()), "获取视频时长失败，请检查原视频是否正常", ""},
    {"DurationNA", Answer(json::array({kVideo}), {{"duration", "N/A"}}), "获取视频时长失败，请检查原视频是否正常", ""},
    {"DurationUnreadable", Answer(json::array({kVideo}), {{"duration", "2s"}}),
     "failed to parse duration: parsing \"2s\": invalid syntax", ""},
};

class ProbeErrorTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ProbeErrorTest, GivesTheTextOfEachFailure) {
  const ErrorCase& c = GetParam();
  auto videoInfo = duration::ParseVideoInfo(c.answer);
  // Stops here on success, since there would be no error to read below.
  ASSERT_FALSE(videoInfo);
  EXPECT_TRUE(videoInfo.error().message.starts_with(c.videoInfoError)) << videoInfo.error().message;

  auto mediaInfo = duration::ParseVideoMediaInfo(c.answer);
  if (c.mediaInfoError.empty()) {
    EXPECT_TRUE(mediaInfo) << mediaInfo.error().message;
  } else {
    ASSERT_FALSE(mediaInfo);
    EXPECT_TRUE(mediaInfo.error().message.starts_with(c.mediaInfoError)) << mediaInfo.error().message;
  }
}

// The case name becomes part of the test name, so it must be unique and made of letters and
// digits, without spaces.
INSTANTIATE_TEST_SUITE_P(Cases, ProbeErrorTest, ::testing::ValuesIn(kErrorCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ParseVideoInfo, ReadsGeometryAndDuration) {
  // The audio stream comes first, so the parser has to search for the video stream instead of
  // taking the first entry.
  auto info = duration::ParseVideoInfo(
      Answer(json::array({{{"codec_type", "audio"}}, kVideo}), {{"duration", "2.040000"}}));
  ASSERT_TRUE(info) << info.error().message;
  EXPECT_EQ(info->W, 160);
  EXPECT_EQ(info->H, 120);
  EXPECT_DOUBLE_EQ(info->D, 2.04);
}

}  // namespace

namespace {

TEST(VideoInfoJson, UsesTheLowerCaseKeysAndZeroForMissingOnes) {
  // The braces fill the members in declaration order, so the JSON below also pins that order: 720
  // must come out as targetw and 1280 as targeth.
  duration::VideoInfo info{1920, 1080, 12.5, 720, 1280};
  json written = info;
  EXPECT_EQ(written, json::parse(
                         R"({"w":1920,"h":1080,"d":12.5,"targetw":720,"targeth":1280})"));
  // Here d is null and h is absent; both must read as 0 without an exception.
  auto read = json::parse(R"({"w":640,"d":null,"cv":"h264_nvenc"})").get<duration::VideoInfo>();  // unknown keys pass
  EXPECT_EQ(read.W, 640);
  EXPECT_EQ(read.H, 0);
  EXPECT_EQ(read.D, 0);
}

}  // namespace
