// The rules writer: shots chosen from the analysis, narration from the task's
// reference text, the dialogue, or plain sentences.

#include <algorithm>
#include <cmath>
#include <deque>
#include <numeric>

#include <nlohmann/json.hpp>

#include "service/writers/shots.h"
#include "common/contract/task_codes.h"
#include "service/writers/text.h"
#include "service/writers/writers.h"

namespace localservice::writers {

namespace {

// Short neutral sentences for shots without any other text, by mood.
const std::vector<std::string> kLoud = {"气氛骤然紧张起来。", "冲突一触即发。", "局势急转直下。"};
const std::vector<std::string> kQuiet = {"画面安静了下来。", "人物陷入了沉思。", "平静之下暗流涌动。"};
const std::vector<std::string> kMiddle = {"剧情继续向前推进。", "新的变化悄然出现。", "人物的命运由此改变。"};

// A plain sentence that fits `capacity` characters.
std::string PlainSentence(const Candidate& shot, size_t index, size_t count, double capacity) {
  std::string sentence;
  if (index == 0) sentence = "故事从这里开始。";
  else if (index + 1 == count) sentence = "故事在这里落下帷幕。";
  else {
    // Levels from -25 dB up are loud, those below -45 quiet, and -45 itself falls in the middle.
    // The shot's index rotates through the pool: index 4 of three sentences takes the second.
    const std::vector<std::string>& pool = shot.loudness >= -25 ? kLoud : shot.loudness < -45 ? kQuiet : kMiddle;
    sentence = pool[index % pool.size()];
  }
  return SpokenLength(sentence) <= capacity ? sentence : "请看。";
}

// The dialogue heard during the shot, joined into one text.
std::string DialogueDuring(const analysis::Analysis& analysis, double start, double end) {
  std::string text;
  for (const analysis::DialogueLine& line : analysis.lines) {
    // Any overlap counts, but merely touching a boundary doesn't. A line that runs across a cut is
    // therefore returned for both shots.
    if (line.end <= start || line.start >= end) continue;
    if (!text.empty()) text += "，";
    text += line.text;
  }
  return text;
}

// Subtitled shots carry ost 1 yet still need text, so ost alone can't decide.
bool NeedsText(int plan, int ost) { return plan == contract::kPlanSubtitled || ost == 0; }

}  // namespace

base::Result<std::vector<ScriptShot>> WriteByRules(const ScriptRequest& request) {
  if (base::Status valid = CheckRequest(request); !valid) return std::unexpected(valid.error());
  std::vector<Candidate> chosen = ChooseShots(request.analysis, request.duration);

  std::vector<ScriptShot> shots;
  for (size_t i = 0; i < chosen.size(); ++i) {
    // Under the alternating plan the odd indexes keep their sound, giving 0, 1, 0, 1, so the first
    // shot is narrated.
    int ost = request.plan == contract::kPlanSubtitled ? 1 : request.plan == contract::kPlanWithSourceSound && i % 2 == 1 ? 1 : 0;
    shots.push_back(ScriptShot{chosen[i].start, chosen[i].end, "", ost});
  }

  // One queue serves all shots, so the reference text is spread over them in its own order.
  std::deque<std::string> reference;
  for (std::string& sentence : SplitSentences(request.introduce)) reference.push_back(std::move(sentence));
  for (size_t i = 0; i < shots.size(); ++i) {
    ScriptShot& shot = shots[i];
    if (!NeedsText(request.plan, shot.ost)) continue;
    double capacity = std::max(1.0, (shot.end - shot.start) * kCharsPerSecond);
    // Sources are tried in order of preference: reference text, dialogue heard in the shot, then a
    // stock sentence. Each later one is used only if the narration is still empty. `chosen` and
    // `shots` share their indexes, which lets the last step read the loudness.
    shot.narration = TakeFitting(reference, capacity);
    if (shot.narration.empty()) shot.narration = Fit(DialogueDuring(request.analysis, shot.start, shot.end), capacity);
    if (shot.narration.empty()) shot.narration = PlainSentence(chosen[i], i, shots.size(), capacity);
  }
  return shots;
}

}  // namespace localservice::writers
