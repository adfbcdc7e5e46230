// The rules writer, the checks of a chat answer, the highlight summary and
// the narration text helpers, on analyses written out by hand.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "service/writers/text.h"
#include "service/writers/writers.h"

namespace {

namespace writers = localservice::writers;
using localservice::analysis::Analysis;
using Json = nlohmann::json;

// Two minutes with a cut every 4 s; loud from 60 s to 80 s with cuts every
// second there; a dialogue line every 10 s.
Analysis TwoMinutes() {
  Analysis a;
  a.duration = 120;
  a.hasAudio = true;
  // Gives 29 cuts, from 4 s to 116 s; neither 0 nor the film's end is listed as a cut.
  for (double t = 4; t < 120; t += 4) a.cuts.push_back(t);
  for (double t = 61; t < 80; t += 1) {
    // Multiples of 4 are in the list already, so 64, 68, 72 and 76 are skipped to avoid
    // duplicates; 15 cuts are added.
    if (std::fmod(t, 4) != 0) a.cuts.push_back(t);
  }
  // The second loop appended its cuts after 116 s, so sorting restores ascending time.
  std::sort(a.cuts.begin(), a.cuts.end());
  // One loudness value per second of film, with the index as the second: 60 to 79 are loud, the
  // others quiet.
  for (int s = 0; s < 120; ++s) a.loudness.push_back(s >= 60 && s < 80 ? -12 : -40);
  for (int i = 0; i < 12; ++i) a.lines.push_back({i * 10.0 + 1, i * 10.0 + 3, "第" + std::to_string(i) + "句台词"});
  return a;
}

// Sums the shots' own lengths, so gaps between shots in the film do not count.
double Length(const std::vector<writers::ScriptShot>& shots) {
  double sum = 0;
  for (const auto& shot : shots) sum += shot.end - shot.start;
  return sum;
}

// Checks what must hold for a written script under any plan: shots inside the film, in order, long
// enough, and with narration that fits. The ASSERT ends only this helper, not the test that called
// it.
void ExpectWellFormed(const std::vector<writers::ScriptShot>& shots, const Analysis& a, int plan) {
  ASSERT_FALSE(shots.empty());
  for (size_t i = 0; i < shots.size(); ++i) {
    const auto& shot = shots[i];
    EXPECT_GE(shot.start, 0);
    EXPECT_LE(shot.end, a.duration);
    EXPECT_GT(shot.end - shot.start, 0.9) << i;
    if (i > 0) {
      EXPECT_GE(shot.start, shots[i - 1].end) << i;  // ordered, never overlapping
    }
    // Plan 3 needs text on every shot; the other plans need it only where ost is 0, and elsewhere
    // the narration must be empty.
    bool needsText = plan == 3 || shot.ost == 0;
    EXPECT_EQ(!shot.narration.empty(), needsText) << i;
    // A shot of 4 s may hold at most 4 times kCharsPerSecond of spoken length; the tiny allowance
    // absorbs floating-point rounding when the text fits exactly.
    EXPECT_LE(writers::SpokenLength(shot.narration), (shot.end - shot.start) * writers::kCharsPerSecond + 1e-9) << i;
    // Plan 1 alternates 0, 1, 0, 1 starting with 0, plan 2 uses 0 throughout and plan 3 uses 1
    // throughout.
    EXPECT_EQ(shot.ost, plan == 3 ? 1 : plan == 1 ? static_cast<int>(i % 2) : 0) << i;
  }
}

TEST(RulesWriter, FitsTheTargetAndThePlan) {
  Analysis a = TwoMinutes();
  for (int plan : {1, 2, 3}) {
    for (double target : {30.0, 60.0}) {
      auto shots = writers::WriteByRules({.plan = plan, .duration = target, .describe = "", .introduce = "", .analysis = a});
      ASSERT_TRUE(shots) << shots.error().message;
      ExpectWellFormed(*shots, a, plan);
      // Shots follow the film's cuts and the text, so the total may miss the target by up to 2 s.
      EXPECT_NEAR(Length(*shots), target, 2) << "plan " << plan << " target " << target;
    }
  }
}

TEST(RulesWriter, PrefersTheLivelyStretchAndCoversTheFilm) {
  auto shots = writers::WriteByRules({.plan = 2, .duration = 30, .describe = "", .introduce = "", .analysis = TwoMinutes()});
  ASSERT_TRUE(shots);
  int lively = 0;
  // Counts the shots that lie wholly inside the loud stretch; the comparison adds 1 or 0.
  for (const auto& shot : *shots) lively += shot.start >= 60 && shot.end <= 80;
  EXPECT_GE(lively, 1);
  EXPECT_LT(shots->front().start, 30);  // the beginning is there too
  EXPECT_GT(shots->back().start, 90);   // and the end
}

TEST(RulesWriter, NarrationComesFromTheReferenceTextInOrderThenTheDialogue) {
  Analysis a = TwoMinutes();
  std::string reference = "警察走进工厂。他并不知道，等待他的是一场精心设计的陷阱。";
  auto shots = writers::WriteByRules({.plan = 2, .duration = 60, .describe = "", .introduce = reference, .analysis = a});
  ASSERT_TRUE(shots) << shots.error().message;
  ExpectWellFormed(*shots, a, 2);
  std::string spoken;
  size_t used = 0;
  // Walks over the leading shots whose narration is a piece of the reference text and joins them.
  // Being a piece proves nothing about order, so the comparison of the joined text below is what
  // shows that no piece is lost, repeated or moved.
  while (used < shots->size() && reference.find((*shots)[used].narration) != std::string::npos) {
    spoken += (*shots)[used++].narration;
  }
  EXPECT_EQ(spoken, reference);  // every piece of it, in order, nothing lost
  // There must be a shot left once the reference runs out, or the index below would be out of
  // range.
  ASSERT_LT(used, shots->size());
  const auto& after = (*shots)[used];
  // These characters occur in each dialogue line of TwoMinutes but not in the reference, so
  // finding them shows that the text came from the dialogue.
  EXPECT_NE(after.narration.find("句台词"), std::string::npos) << after.narration;
}

TEST(RulesWriter, WithoutTextEachShotGetsAPlainSentence) {
  Analysis a = TwoMinutes();
  // With neither dialogue nor reference text, the writer has to fall back on sentences of its own,
  // and the last shot gets a closing one.
  a.lines.clear();
  auto shots = writers::WriteByRules({.plan = 2, .duration = 20, .describe = "", .introduce = "", .analysis = a});
  ASSERT_TRUE(shots);
  ExpectWellFormed(*shots, a, 2);
  for (const auto& shot : *shots) EXPECT_TRUE(shot.narration.ends_with("。")) << shot.narration;  // whole sentences
  EXPECT_EQ(shots->back().narration, "故事在这里落下帷幕。");
}

TEST(RulesWriter, ATargetLongerThanTheFilmUsesAllOfIt) {
  Analysis a;
  a.duration = 9.5;
  // Cutting here gives shots of 0.5, 2.5, 0.5 and 6 s. The short ones must be merged into
  // neighbours, not dropped, since the total has to stay 9.5 s while each shot lasts at least 2 s.
  a.cuts = {0.5, 3, 3.5};  // shots too short are merged
  auto shots = writers::WriteByRules({.plan = 1, .duration = 60, .describe = "", .introduce = "", .analysis = a});
  ASSERT_TRUE(shots) << shots.error().message;
  ExpectWellFormed(*shots, a, 1);
  EXPECT_NEAR(Length(*shots), 9.5, 1e-9);
  for (const auto& shot : *shots) EXPECT_GE(shot.end - shot.start, 2);
}

TEST(RulesWriter, RefusesWhatItCannotWrite) {
  // An empty analysis is refused with a message before any shot is written.
  EXPECT_EQ(writers::WriteByRules({.plan = 2, .duration = 60, .describe = "", .introduce = "", .analysis = {}}).error().message,
            "素材尚未分析，无法生成分镜");
  EXPECT_EQ(writers::WriteByRules({.plan = 9, .duration = 60, .describe = "", .introduce = "", .analysis = TwoMinutes()}).error().message,
            "分镜方案无效: 9");
}

struct AnswerCase {
  const char* name;
  int plan;
  const char* content;
  const char* error;  // empty: accepted
};

TEST(ChatAnswer, IsCheckedAgainstTheSourceAndThePlan) {
  // The first two cases are read again by index after the loop, so they must stay in front. The
  // film is taken to be 60 s long: an end at 60.3 is accepted, one at 75 is refused. Messages
  // count shots from 1. An empty narration passes under plan 1 with ost 1, but plan 3 demands text
  // even then, and text of blanks alone counts as missing.
  const AnswerCase cases[] = {
      {"fenced object", 1,
       "<think>先想想</think>好的：\n```json\n{\"shots\": [{\"start\": 0, \"end\": 5, \"narration\": \"开场\", \"ost\": 0},"
       "{\"start\": \"00:05\", \"end\": \"0:00:10.5\", \"narration\": \"\", \"ost\": 1}]}\n```",
       ""},
      {"bare list, slightly past the end", 2, R"([{"start": 1, "end": 60.3, "narration": "全片"}])", ""},
      {"not json", 2, "我无法完成这个请求", "文案模型的回答无法解析: 回答中没有 JSON"},
      {"broken json", 2, R"({"shots": [{"start": 1, "end": }]})", "文案模型的回答无法解析: JSON 格式错误"},
      {"no list", 2, R"({"scenes": []})", "文案模型的回答无法解析: 没有分镜列表"},
      {"empty", 2, R"({"shots": []})", "文案模型给出的分镜无效: 没有任何分镜"},
      {"past the end", 2, R"([{"start": 50, "end": 75, "narration": "超出"}])",
       "文案模型给出的分镜无效: 第 1 个分镜的时间 50.0–75.0 秒超出视频范围（0–60.0 秒）"},
      {"negative", 2, R"([{"start": -3, "end": 5, "narration": "负数"}])",
       "文案模型给出的分镜无效: 第 1 个分镜的时间 -3.0–5.0 秒超出视频范围（0–60.0 秒）"},
      {"backwards", 2, R"([{"start": 9, "end": 4, "narration": "倒着"}])",
       "文案模型给出的分镜无效: 第 1 个分镜的结束时间不晚于开始时间"},
      {"out of order", 2, R"([{"start": 9, "end": 14, "narration": "后"}, {"start": 2, "end": 6, "narration": "前"}])",
       "文案模型给出的分镜无效: 第 2 个分镜的开始时间早于上一个分镜"},
      {"no times", 2, R"([{"narration": "没有时间"}])", "文案模型给出的分镜无效: 第 1 个分镜缺少开始或结束时间"},
      {"narrated without text", 2, R"([{"start": 1, "end": 4, "narration": "  "}])",
       "文案模型给出的分镜无效: 第 1 个分镜缺少解说词"},
      {"subtitles without text", 3, R"([{"start": 1, "end": 4, "ost": 1}])",
       "文案模型给出的分镜无效: 第 1 个分镜缺少解说词"},
  };
  for (const AnswerCase& c : cases) {
    auto shots = writers::ReadChatShots(c.content, c.plan, 60);
    if (std::string(c.error).empty()) {
      // GoogleTest evaluates the streamed message only when the check fails, so error() is not
      // called on an accepted answer.
      EXPECT_TRUE(shots) << c.name << ": " << shots.error().message;
    } else {
      ASSERT_FALSE(shots) << c.name;
      EXPECT_EQ(shots.error().message, c.error) << c.name;
    }
  }
  auto fenced = writers::ReadChatShots(cases[0].content, 1, 60).value();
  ASSERT_EQ(fenced.size(), 2u);
  // Times may be numbers or clock text: "00:05" is 5 s and "0:00:10.5" is 10.5 s. The thinking
  // block and the words around the fence are ignored.
  EXPECT_DOUBLE_EQ(fenced[1].start, 5);
  EXPECT_DOUBLE_EQ(fenced[1].end, 10.5);
  EXPECT_EQ(fenced[1].ost, 1);
  // The end at 60.3 s is pulled back to the film's length.
  EXPECT_DOUBLE_EQ(writers::ReadChatShots(cases[1].content, 2, 60).value()[0].end, 60);
  // The plan decides the sound, whatever the model said.
  auto subtitles = writers::ReadChatShots(R"([{"start": 1, "end": 4, "narration": "字幕", "ost": 0}])", 3, 60);
  EXPECT_EQ(subtitles.value()[0].ost, 1);
}

// Reads a summary as the highlight window does: the four lists, each entry
// with "minutes:seconds.fraction" times and a description.
double PageSeconds(const std::string& text) {
  size_t colon = text.find(':');
  // "01:05.000" gives 1 * 60 + 5 = 65 seconds.
  return std::stod(text.substr(0, colon)) * 60 + std::stod(text.substr(colon + 1));
}

TEST(RulesSummary, FindsTheLoudBusyStretchInThePagesFormat) {
  auto summary = writers::SummaryByRules(TwoMinutes());
  ASSERT_TRUE(summary) << summary.error().message;
  Json json = Json::parse(*summary);
  // Indexing a missing key of a non-const object inserts null, so an absent list fails this check
  // cleanly instead of breaking the lines below.
  for (const char* list : {"highlight", "pain", "romance", "twist"}) ASSERT_TRUE(json[list].is_array()) << list;
  ASSERT_FALSE(json["highlight"].empty());
  bool lively = false;
  for (const Json& entry : json["highlight"]) {
    double start = PageSeconds(entry["start"]), end = PageSeconds(entry["end"]);
    EXPECT_LT(start, end);
    EXPECT_LE(end, 120);
    EXPECT_FALSE(entry["description"].get<std::string>().empty());
    // Set once any highlight lies wholly inside the loud stretch; the others may fall elsewhere.
    lively = lively || (start >= 60 && end <= 80);
  }
  EXPECT_TRUE(lively) << *summary;
  ASSERT_FALSE(json["twist"].empty());
  EXPECT_EQ(json["twist"][0]["start"], "00:57.000") << *summary;  // a few seconds before the sound rises at 60 s
  // The twist runs from 57 s to 65 s, that is 3 s before the jump in loudness to 5 s after it.
  EXPECT_EQ(json["twist"][0]["end"], "01:05.000");
  EXPECT_EQ(writers::SummaryByRules({}).error().message, "素材尚未分析，无法提取高光");
}

TEST(NarrationText, FitsOnCharacterBoundariesAndLosesNothing) {
  // Each Chinese character counts 1, each Latin letter 0.4 and punctuation nothing, which gives 4
  // here.
  EXPECT_DOUBLE_EQ(writers::SpokenLength("你好，world！"), 2 + 5 * 0.4);
  // A sentence keeps its closing mark, while a line break ends a sentence and is itself dropped.
  EXPECT_EQ(writers::SplitSentences("第一句。第二句！\n第三句"),
            (std::vector<std::string>{"第一句。", "第二句！", "第三句"}));
  std::deque<std::string> pieces = {"一二三四五，六七八九十。", "下一句。"};
  // The first piece speaks for 10, over the limit of 7, so it is cut after its comma at 5. The
  // rest stays at the front of the deque for the next call, which joins it with the following
  // piece because 5 + 3 fits in 20.
  EXPECT_EQ(writers::TakeFitting(pieces, 7), "一二三四五，");
  EXPECT_EQ(writers::TakeFitting(pieces, 20), "六七八九十。下一句。");
  EXPECT_TRUE(pieces.empty());
  // Three characters count 3 and a fourth would pass 3.5, so the cut falls between characters and
  // not inside the bytes of one.
  EXPECT_EQ(writers::Fit("一二三四五六七八", 3.5), "一二三");  // never half a character
  EXPECT_EQ(writers::TakeFitting(pieces, 5), "");
}

}  // namespace
