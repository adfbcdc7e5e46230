// The chat writer: the prompt, the request, and the checks of its answer.

#include "service/writers/chat.h"
#include "common/base/text.h"
#include "common/contract/task_codes.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include <fmt/format.h>

#include "service/writers/shots.h"
#include "service/writers/text.h"
#include "common/request/request.h"
#include "common/util/format.h"

namespace localservice::writers {

namespace {

using Json = nlohmann::json;

// Compared with std::string sizes, so the limit counts bytes: a Chinese character in UTF-8 uses
// three.
constexpr size_t kMaxDialogueChars = 6000;  // keeps the prompt within small local models' context
constexpr size_t kMaxShotsInPrompt = 300;
// An end of 60.4 in a 60-second film is accepted and pulled back to 60, while 60.6 rejects the
// whole answer.
constexpr double kTolerance = 0.5;  // seconds an answer may stray outside the source

std::string Seconds(double value) { return util::FormatFixed(value, 1); }

// Plan 2 takes the default branch; WriteByChat has CheckRequest refuse plans outside 1 to 3 before
// the prompt is built.
std::string PlanText(int plan) {
  switch (plan) {
    case 1:
      return "解说与原声交替：ost 为 0 的分镜配解说词，ost 为 1 的分镜保留原声（解说词可为空），两种分镜穿插出现";
    case 3:
      return "字幕解说：每个分镜都保留原声，解说词只作为字幕显示，ost 一律为 1，每个分镜都要有解说词";
    default:
      return "仅解说：每个分镜都配解说词，ost 一律为 0";
  }
}

std::string FactsOf(const analysis::Analysis& analysis) {
  std::string facts = fmt::format("视频总时长：{} 秒。\n", Seconds(analysis.duration));
  // An empty loudness list means a film without sound. The heading and each shot line must both
  // follow this flag, or the model would be promised levels that are missing.
  bool sound = !analysis.loudness.empty();
  facts += sound ? "镜头列表（开始–结束 秒，平均响度）：\n" : "镜头列表（开始–结束 秒；视频没有声音）：\n";
  std::vector<Candidate> shots = CandidateShots(analysis);
  // The shots come from the same CandidateShots the rules writer chooses from. Those past the
  // limit are left out without a note, unlike the dialogue below.
  for (size_t i = 0; i < shots.size() && i < kMaxShotsInPrompt; ++i) {
    facts += fmt::format("{}. {}–{}", i + 1, Seconds(shots[i].start), Seconds(shots[i].end));
    facts += sound ? fmt::format("，{} dB\n", util::FormatFixed(shots[i].loudness, 0)) : "\n";
  }
  if (analysis.lines.empty()) {
    facts += "台词：无。\n";
    return facts;
  }
  facts += "台词（开始–结束 秒）：\n";
  size_t used = 0;
  for (const analysis::DialogueLine& line : analysis.lines) {
    std::string entry = fmt::format("[{}–{}] {}\n", Seconds(line.start), Seconds(line.end), line.text);
    // Checked before appending, so a dialogue line is either whole or absent. The first one that
    // would pass the limit ends the list, even if a later, shorter one would still fit, and the
    // note tells the model that the dialogue goes on.
    if (used + entry.size() > kMaxDialogueChars) {
      facts += "（其余台词从略）\n";
      break;
    }
    facts += entry;
    used += entry.size();
  }
  return facts;
}

std::string ScriptPrompt(const ScriptRequest& request) {
  // The length asked for is held between one second and the length of the film, so the prompt
  // doesn't request more than the source has.
  double target = std::clamp(request.duration, 1.0, request.analysis.duration);
  std::string prompt = FactsOf(request.analysis);
  prompt += fmt::format("\n目标成片时长：约 {} 秒（各分镜时长之和）。\n", Seconds(target));
  prompt += fmt::format("方案：{}。\n", PlanText(request.plan));
  prompt += fmt::format("风格要求：{}\n", request.describe.empty() ? "无" : request.describe);
  prompt += fmt::format("参考文案：{}\n", request.introduce.empty() ? "无" : request.introduce);
  // Doubled braces are fmt's escape for literal ones. The field names in the sample must match
  // those ReadChatShots looks up, and the characters per second are the same constant the rules
  // writer uses for its capacity.
  prompt += fmt::format(
      "\n请为这部影片写解说分镜。要求：分镜按时间先后排列，开始和结束时间（秒）都在 0 到 {} 之间，"
      "结束晚于开始；每条解说词的字数约为该分镜秒数乘以 {}；有参考文案时以参考文案为主。\n"
      "只输出 JSON，格式为：{{\"shots\": [{{\"start\": 12.5, \"end\": 18.0, \"narration\": \"解说词\", \"ost\": 0}}]}}",
      Seconds(request.analysis.duration), util::FormatReal(kCharsPerSecond));
  return prompt;
}

constexpr const char* kSystem = "你是一名经验丰富的影视解说文案作者。你只输出 JSON，不输出任何其他文字。";

// Accepts a base with or without the path: one ending in "/v1/" becomes "/v1/chat/completions",
// and one that already ends in the full path is kept, less its trailing slashes.
std::string CompletionsUrl(std::string base) {
  while (!base.empty() && base.back() == '/') base.pop_back();
  if (base.ends_with("/chat/completions")) return base;
  return base + "/chat/completions";
}

// The endpoint's own reason, from an OpenAI-style error body, else the body.
std::string ReasonOf(const std::string& body) {
  // Parsing without exceptions gives a discarded value for a body such as an HTML error page. That
  // is not an object, so the shortened body itself becomes the reason.
  Json json = Json::parse(body, nullptr, false);
  if (json.is_object() && json.contains("error")) {
    const Json& error = json["error"];
    if (error.is_object() && error.contains("message") && error["message"].is_string()) {
      return error["message"].get<std::string>();
    }
    if (error.is_string()) return error.get<std::string>();
  }
  return Fit(body, 200);
}

base::Result<std::vector<ScriptShot>> Invalid(const std::string& reason) {
  return base::Fail("文案模型给出的分镜无效: {}", reason);
}

}  // namespace

base::Result<std::string> AskChat(const ChatEndpoint& endpoint, const std::string& system, const std::string& user,
                                  std::stop_token stop) {
  if (endpoint.baseUrl.empty() || endpoint.model.empty()) return base::Fail("文案模型未配置地址或模型名称");
  Json body = {{"model", endpoint.model},
               {"messages", Json::array({{{"role", "system"}, {"content", system}},
                                         {{"role", "user"}, {"content", user}}})},
               {"temperature", 0.7},
               {"stream", false}};
  request::HttpRequest http;
  http.method = "POST";
  http.url = CompletionsUrl(endpoint.baseUrl);
  http.headers = {{"Content-Type", "application/json; charset=utf-8"}, {"Accept", "application/json"}};
  // The header is left out when there is no key, so endpoints that need none can be used.
  if (!endpoint.key.empty()) http.headers.emplace_back("Authorization", "Bearer " + endpoint.key);
  http.body = body.dump();
  request::Reply reply = request::RequestWithContext(stop, http, endpoint.timeoutSeconds);
  if (reply.error) {
    // Cancellation is tested first, because a stopped request also arrives as an error and would
    // otherwise be reported as a connection failure. Status 0 then stands for no HTTP reply, and
    // an error with a status for a reply that couldn't be read.
    if (stop.stop_requested()) return base::Fail(base::Canceled());
    if (reply.status == 0) return base::Fail("无法连接文案模型服务: {}", reply.error->message);
    return base::Fail("文案模型的回答无法解析: {}", reply.error->message);
  }
  if (reply.status != 200) return base::Fail("文案模型服务返回错误 {}: {}", reply.status, ReasonOf(reply.body));
  Json answer = Json::parse(reply.body, nullptr, false);
  if (!answer.is_object()) return base::Fail("文案模型的回答无法解析: 回答不是 JSON");
  // Points into `answer`, so the text is copied out by the return before `answer` is destroyed. It
  // stays null if any level of choices[0].message.content is missing or has the wrong type; each
  // level is tested before it is indexed.
  const Json* content = nullptr;
  if (answer.contains("choices") && answer["choices"].is_array() && !answer["choices"].empty()) {
    const Json& choice = answer["choices"][0];
    if (choice.is_object() && choice.contains("message") && choice["message"].is_object()) {
      auto found = choice["message"].find("content");
      if (found != choice["message"].end() && found->is_string()) content = &*found;
    }
  }
  if (!content) return base::Fail("文案模型的回答无法解析: 缺少回答内容");
  return content->get<std::string>();
}

base::Result<Json> JsonInContent(const std::string& content) {
  std::string_view text = content;
  // The last closing tag counts, and everything up to and including its 8 characters is dropped.
  // Braces inside the reasoning would otherwise be taken for the start of the JSON.
  if (size_t think = text.rfind("</think>"); think != std::string_view::npos) text.remove_prefix(think + 8);
  // Takes the span from the first opening to the last closing bracket, which skips fences and
  // phrases around it. Brackets in the surrounding prose widen the span and make the parse fail.
  size_t open = text.find_first_of("{[");
  size_t close = text.find_last_of("}]");
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
    return base::Fail("文案模型的回答无法解析: 回答中没有 JSON");
  }
  Json json = Json::parse(text.substr(open, close - open + 1), nullptr, false);
  if (json.is_discarded()) return base::Fail("文案模型的回答无法解析: JSON 格式错误");
  return json;
}

// Folds the parts from the left in base 60: "1:02:03,5" gives 1, then 62, then 3723.5. Text with a
// sign, a space or a unit yields nullopt, as does an empty part or a fourth one; a JSON number is
// passed on unchecked, even a negative one.
std::optional<double> ReadTime(const Json& value) {
  if (value.is_number()) return value.get<double>();
  if (!value.is_string()) return std::nullopt;
  std::string text = value.get<std::string>();
  std::replace(text.begin(), text.end(), ',', '.');
  double total = 0;
  size_t parts = 0;
  size_t from = 0;
  while (true) {
    size_t colon = text.find(':', from);
    std::string part = text.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
    if (part.empty() || part.find_first_not_of("0123456789.") != std::string::npos) return std::nullopt;
    try {
      total = total * 60 + std::stod(part);
    } catch (...) {
      return std::nullopt;
    }
    if (++parts > 3) return std::nullopt;
    if (colon == std::string::npos) break;
    from = colon + 1;
  }
  return total;
}

// Accepts a bare array or an object with a "shots" array. One bad shot rejects the whole answer,
// and the message gives its number counted from 1. Shots must be ordered by start, but equal
// starts and overlaps pass.
base::Result<std::vector<ScriptShot>> ReadChatShots(const std::string& content, int plan, double sourceDuration) {
  base::Result<Json> json = JsonInContent(content);
  if (!json) return std::unexpected(json.error());
  const Json* list = json->is_array() ? &*json : nullptr;
  if (json->is_object() && json->contains("shots") && (*json)["shots"].is_array()) list = &(*json)["shots"];
  if (!list) return base::Fail("文案模型的回答无法解析: 没有分镜列表");
  if (list->empty()) return Invalid("没有任何分镜");

  std::vector<ScriptShot> shots;
  for (size_t i = 0; i < list->size(); ++i) {
    const Json& item = (*list)[i];
    size_t number = i + 1;
    if (!item.is_object()) return Invalid(fmt::format("第 {} 个分镜不是对象", number));
    std::optional<double> start = item.contains("start") ? ReadTime(item["start"]) : std::nullopt;
    std::optional<double> end = item.contains("end") ? ReadTime(item["end"]) : std::nullopt;
    if (!start || !end) return Invalid(fmt::format("第 {} 个分镜缺少开始或结束时间", number));
    if (*start < -kTolerance || *end > sourceDuration + kTolerance) {
      return Invalid(fmt::format("第 {} 个分镜的时间 {}–{} 秒超出视频范围（0–{} 秒）", number, Seconds(*start),
                                 Seconds(*end), Seconds(sourceDuration)));
    }
    ScriptShot shot;
    // Clamping comes before the order check, since it can turn a valid pair around: in a 60-second
    // film, 60.2 to 60.4 becomes 60.2 to 60 and is refused.
    shot.start = std::max(0.0, *start);
    shot.end = std::min(sourceDuration, *end);
    if (shot.end <= shot.start) return Invalid(fmt::format("第 {} 个分镜的结束时间不晚于开始时间", number));
    if (!shots.empty() && shot.start < shots.back().start) {
      return Invalid(fmt::format("第 {} 个分镜的开始时间早于上一个分镜", number));
    }
    if (item.contains("narration") && item["narration"].is_string()) {
      shot.narration = base::Trim(item["narration"].get<std::string>());
    }
    // True or a non-zero integer counts as 1. A missing value or another type, such as the text
    // "1", leaves 0, so the shot then needs narration.
    int ost = 0;
    if (item.contains("ost") && (item["ost"].is_number_integer() || item["ost"].is_boolean())) {
      ost = item["ost"].is_boolean() ? item["ost"].get<bool>() : item["ost"].get<int>() != 0;
    }
    // Two of the plans fix the value whatever the model answered; its own choice counts only in
    // the remaining one.
    shot.ost = plan == contract::kPlanSubtitled ? 1 : plan == contract::kPlanNarrationOnly ? 0 : ost;
    // Subtitled shots have ost 1, so the plan needs its own test here. An empty narration passes
    // only for a shot that keeps its sound under the alternating plan.
    if ((plan == contract::kPlanSubtitled || shot.ost == 0) && shot.narration.empty()) {
      return Invalid(fmt::format("第 {} 个分镜缺少解说词", number));
    }
    shots.push_back(std::move(shot));
  }
  return shots;
}

base::Result<std::vector<ScriptShot>> WriteByChat(const ScriptRequest& request, const ChatEndpoint& endpoint,
                                                  std::stop_token stop) {
  // Must come first: the prompt clamps against the film's duration, and a request that can't
  // succeed shouldn't cost a call to the model.
  if (base::Status valid = CheckRequest(request); !valid) return std::unexpected(valid.error());
  base::Result<std::string> content = AskChat(endpoint, kSystem, ScriptPrompt(request), stop);
  if (!content) return std::unexpected(content.error());
  return ReadChatShots(*content, request.plan, request.analysis.duration);
}

}  // namespace localservice::writers
