// Speech with the real espeak-ng: voices, speaking, settings and failures.

#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "app/duration/probe.h"
#include "service/speech/speech.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"
#include "common/util/files.h"

namespace {

namespace speech = localservice::speech;

// Drives voice listing, speaking and demo making with the real synthesizer, and judges them by the
// files and error texts they leave. A listed voice feeds both the lookup by id and the demos,
// while spoken files are probed for their length and loudness. Output names are relative, so the
// tests count on the fixture for a working directory of their own.
class SpeechTest : public testsupport::TempDirTest {};

TEST_F(SpeechTest, ListsVoicesMandarinFirstWithStableIds) {
  auto voices = speech::ListVoices();
  ASSERT_TRUE(voices) << voices.error().message;
  ASSERT_GT(voices->size(), 10u);
  EXPECT_EQ(voices->front().language, "cmn");
  EXPECT_EQ(voices->front().id, speech::kDefaultVoiceId);
  EXPECT_EQ(voices->front().name, "普通话");
  // insert().second is false for an id met before, so a duplicate fails with the voice's
  // identifier in the message.
  std::set<int64_t> ids;
  for (const speech::Voice& voice : *voices) {
    EXPECT_TRUE(ids.insert(voice.id).second) << voice.identifier;
    EXPECT_FALSE(voice.name.empty());
  }
  // Comparing the last voice of a second listing would show an id or an order that changes from
  // call to call.
  auto again = speech::ListVoices();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->back().id, voices->back().id);

  auto english = std::find_if(voices->begin(), voices->end(), [](auto& v) { return v.language == "en-us"; });
  ASSERT_NE(english, voices->end());
  EXPECT_EQ(speech::FindVoice(*voices, english->id)->identifier, english->identifier);
  EXPECT_EQ(speech::FindVoice(*voices, 424242)->language, "cmn");  // unknown ids speak Mandarin
  // An empty list has no Mandarin voice to fall back on, so the lookup returns an error instead.
  EXPECT_EQ(speech::FindVoice({}, 1).error().message, "本机没有可用的音色");
}

TEST_F(SpeechTest, SpeaksChineseIntoAWavHonouringRateAndVolume) {
  const std::string text = "在一个风雨交加的夜晚，年轻的警察走进了工厂。";
  // A file that cannot be probed counts as 0 seconds, which the checks on the normal and the slow
  // reading reject.
  auto seconds = [&](const speech::SpeakOptions& options, const std::string& path) {
    base::Status spoken = speech::Speak(text, options, path, std::stop_token());
    EXPECT_TRUE(spoken) << spoken.error().message;
    return duration::GetVideoDuration(path).value_or(0);
  };
  double normal = seconds({}, "normal.wav");
  double fast = seconds({.rate = 2.0}, "fast.wav");
  double slow = seconds({.rate = 0.5}, "slow.wav");
  EXPECT_GT(normal, 3);
  // The limits leave room for speech that does not scale exactly: if the normal reading takes 5 s,
  // the fast one must stay under 3.5 s and the slow one must exceed 7 s.
  EXPECT_LT(fast, normal * 0.7);
  EXPECT_GT(slow, normal * 1.4);
  EXPECT_FALSE(std::filesystem::exists("normal.wav.part"));

  seconds({.volume = 30}, "quiet.wav");
  seconds({.volume = 200}, "loud.wav");
  // Both fallbacks lie on the failing side: an unreadable quiet file counts as loud and an
  // unreadable loud one as nearly silent, so a failed measurement cannot produce the 6 dB gap.
  double quiet = testsupport::MaxVolume("quiet.wav", 0, 3).value_or(0);
  double loud = testsupport::MaxVolume("loud.wav", 0, 3).value_or(-100);
  EXPECT_GT(loud - quiet, 6) << quiet << " " << loud;

  auto bytes = speech::SpeakWav(text, {}, std::stop_token());
  ASSERT_TRUE(bytes) << bytes.error().message;
  EXPECT_TRUE(bytes->starts_with("RIFF"));
}

TEST_F(SpeechTest, FailuresAreClearAndLeaveNoFile) {
  struct Bad {
    std::string text;
    speech::SpeakOptions options;
    bool stopped;
    std::string error;
  };
  for (const Bad& bad : {Bad{"  \n", {}, false, "朗读的文字为空"},
                         Bad{"你好", {.voice = "qqq"}, false, "语音合成失败: "},
                         Bad{"你好", {}, true, "context canceled"}}) {
    // The stop is requested before Speak is called, so the third row covers a cancelled start, not
    // an interruption halfway.
    std::stop_source stop;
    if (bad.stopped) stop.request_stop();
    base::Status spoken = speech::Speak(bad.text, bad.options, "out.wav", stop.get_token());
    ASSERT_FALSE(spoken) << bad.error;
    // Comparing just the beginning lets detail follow a message such as the one that ends in a
    // colon.
    EXPECT_TRUE(spoken.error().message.starts_with(bad.error)) << spoken.error().message;
    EXPECT_FALSE(std::filesystem::exists("out.wav"));
    EXPECT_FALSE(std::filesystem::exists("out.wav.part"));
  }
  // With this PATH no program is found by name. It has to come after the loop, whose rows need
  // espeak-ng.
  testsupport::ScopedEnv path("PATH", "/nonexistent");
  EXPECT_EQ(speech::ListVoices().error().message, "本机未安装 espeak-ng 语音合成程序");
  EXPECT_EQ(speech::Speak("你好", {}, "out.wav", std::stop_token()).error().message,
            "本机未安装 espeak-ng 语音合成程序");
}

TEST_F(SpeechTest, DemosSpeakInTheVoicesOwnLanguage) {
  auto voices = speech::ListVoices();
  ASSERT_TRUE(voices) << voices.error().message;
  EXPECT_EQ(speech::DemoText(voices->front()), "你好，欢迎使用本地语音。这是普通话的试听。");
  for (const speech::Voice& voice : {voices->front(), voices->back()}) {
    // "sit/cmn" becomes "cmn.wav". For an identifier without a slash, npos + 1 wraps to 0 and the
    // whole identifier is kept.
    std::string path = voice.identifier.substr(voice.identifier.find('/') + 1) + ".wav";
    base::Status made = speech::MakeDemo(voice, path, std::stop_token());
    ASSERT_TRUE(made) << voice.identifier << ": " << made.error().message;
    EXPECT_GT(duration::GetVideoDuration(path).value_or(0), 0.5) << voice.identifier;
  }
}

TEST(SpeechOptions, ComeFromTheTasksVoiceSettings) {
  speech::Voice voice{111, "sit/cmn", "cmn", "普通话"};
  struct Case {
    const char* task;
    double rate;
    double pitch;
    int volume;
  };
  // In the third row a rate of 0 counts as unset, so the 1.1 inside the voicedeploy text applies,
  // and the word "x-high" becomes 1.4. In the fourth, unreadable voicedeploy text leaves the
  // defaults and the volume sent as text is read as 80.
  for (const Case& c : {
           Case{R"({})", 1.0, 1.0, 100},
           Case{R"({"voicerate": 1.5, "pitch": 0.8, "volume": 150})", 1.5, 0.8, 150},
           Case{R"({"voicerate": 0, "voicedeploy": "{\"voicerate\":1.1,\"pitch\":\"x-high\"}"})", 1.1, 1.4, 100},
           Case{R"({"voicedeploy": "not json", "volume": "80"})", 1.0, 1.0, 80},
       }) {
    speech::SpeakOptions options = speech::OptionsFromTask(nlohmann::json::parse(c.task), voice);
    EXPECT_EQ(options.voice, "sit/cmn") << c.task;
    EXPECT_DOUBLE_EQ(options.rate, c.rate) << c.task;
    EXPECT_DOUBLE_EQ(options.pitch, c.pitch) << c.task;
    EXPECT_EQ(options.volume, c.volume) << c.task;
  }
}

}  // namespace
