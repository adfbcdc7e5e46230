#pragma once
// The script writers of the local service and the highlight summaries of a
// material. A script is an ordered list of shots: a range of the source and
// either narration text or the source's own sound. Two writers exist: the
// rules writer (no network, always offered) and the chat writer, which asks
// any OpenAI-compatible chat endpoint (a local llama.cpp or Ollama server, or
// a cloud one) and checks its answer before anything is kept.

#include <stop_token>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "common/base/result.h"
#include "service/analysis/analysis.h"

namespace localservice::writers {

// The model name under which the rules writer is offered.
inline constexpr const char* kRulesModelName = "本地规则";

// How many Chinese characters are spoken per second: the pace of this
// machine's Mandarin voice at the narration dialog's default rate. A shot's
// text is kept within its length at this pace.
inline constexpr double kCharsPerSecond = 3.0;

// One shot of a script. `ost` 1 plays the source's own sound; 0 is narrated.
struct ScriptShot {
  double start = 0;
  double end = 0;
  std::string narration;
  int ost = 0;
};

// JSON keys: start, end, narration, ost.
void to_json(nlohmann::json& json, const ScriptShot& shot);

// What a writer is given: the task's plan, target length, style and
// reference text, and the analysis of its material.
//  plan 1: narration and source-sound shots alternate, narration first;
//  plan 2: every shot is narrated;
//  plan 3: subtitle narration: every shot keeps the source's sound and
//          carries its text, which is shown as a subtitle and never spoken.
struct ScriptRequest {
  int plan = 2;
  double duration = 60;   // target length in seconds
  std::string describe;   // the user's style instructions
  std::string introduce;  // the user's reference text
  analysis::Analysis analysis;
};

// A chat endpoint: base URL such as "http://127.0.0.1:11434/v1" (the path
// "/chat/completions" is appended unless it is already there), the model name
// and the key (sent as a bearer token when not empty; never logged).
struct ChatEndpoint {
  std::string baseUrl;
  std::string model;
  std::string key;
  int timeoutSeconds = 300;
};

// Errors common to both writers: "素材尚未分析，无法生成分镜" (no analysis),
// "分镜方案无效: <plan>" (a plan other than 1, 2 or 3).

// Shots from the analysis alone: the film is divided into as many stretches
// as the target needs and the liveliest shot (loudness, cut density) of each
// stretch is taken, in time order, until the target length is reached.
// Narration comes from the reference text, else the dialogue lines heard in
// the shot, else a plain sentence, cut to what fits each shot's length.
base::Result<std::vector<ScriptShot>> WriteByRules(const ScriptRequest& request);

// Shots from the chat endpoint. The prompt carries the dialogue lines, the
// shots, the style, the reference text and the target length; the answer must
// be JSON shots that lie inside the source, in order, with text where the plan
// needs it. Errors: "无法连接文案模型服务: <cause>", "文案模型服务返回错误 <code>: <message>",
// "文案模型的回答无法解析: <cause>", "文案模型给出的分镜无效: <reason>", "context canceled".
base::Result<std::vector<ScriptShot>> WriteByChat(const ScriptRequest& request, const ChatEndpoint& endpoint,
                                                  std::stop_token stop);

// Checks a chat answer's message content (JSON shots, bare or as {"shots": [...]},
// possibly inside a Markdown code fence) against the source and the plan.
// Times within half a second outside the source are pulled in; further out
// is an error.
base::Result<std::vector<ScriptShot>> ReadChatShots(const std::string& content, int plan, double sourceDuration);

// A highlight summary as the shot editor's highlight window decodes it: the
// JSON text of an object with the lists "highlight", "pain", "romance" and
// "twist", each entry {start, end, description} with times written
// "MM:SS.mmm" (minutes may exceed 59).
// By rules: loud stretches with many cuts (highlight), sudden rises of the
// sound (twist), quiet slow stretches with dialogue (pain); "romance" stays
// empty because sound and cuts cannot tell it.
base::Result<std::string> SummaryByRules(const analysis::Analysis& analysis);

// By the chat endpoint, given the same facts; the answer is checked like a
// script (times inside the source, a description for each entry) and written
// back in the form above. Errors as for WriteByChat.
base::Result<std::string> SummaryByChat(const analysis::Analysis& analysis, const std::string& describe,
                                        const ChatEndpoint& endpoint, std::stop_token stop);

}  // namespace localservice::writers
